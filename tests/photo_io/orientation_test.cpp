#include "photo_io/orientation.h"

#include <dlib/image_transforms/assign_image.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace facefinder;

namespace
{
// A 3 x 2 image (3 wide) whose pixels name themselves: a b c / d e f.
dlib::array2d<unsigned char> letters()
{
    dlib::array2d<unsigned char> image(2, 3);
    const std::string text = "abcdef";
    for (long i = 0; i < 6; ++i)
        image[i / 3][i % 3] = static_cast<unsigned char>(text[i]);
    return image;
}

std::vector<std::string> rows_of(const dlib::array2d<unsigned char>& image)
{
    std::vector<std::string> rows;
    for (long r = 0; r < image.nr(); ++r)
    {
        std::string row;
        for (long c = 0; c < image.nc(); ++c)
            row += static_cast<char>(image[r][c]);
        rows.push_back(row);
    }
    return rows;
}
} // namespace

// The upright views as the EXIF standard defines them, written out by hand.
TEST(orientation, the_upright_view_of_each_code)
{
    const std::vector<std::vector<std::string>> expected = {
        {"abc", "def"},      // 1 as stored
        {"cba", "fed"},      // 2 mirrored left-right
        {"fed", "cba"},      // 3 turned 180 degrees
        {"def", "abc"},      // 4 mirrored top-bottom
        {"ad", "be", "cf"},  // 5 transposed
        {"da", "eb", "fc"},  // 6 turned 90 degrees clockwise
        {"fc", "eb", "da"},  // 7 the other diagonal
        {"cf", "be", "ad"}}; // 8 turned 90 degrees anticlockwise
    for (unsigned code = 1; code <= 8; ++code)
    {
        dlib::array2d<unsigned char> image = letters();
        turn_upright(image, code);
        EXPECT_EQ(rows_of(image), expected[code - 1]) << "orientation " << code;
    }
    dlib::array2d<unsigned char> image = letters();
    EXPECT_THROW(turn_upright(image, 9), std::invalid_argument);
}

// Every pixel of an upright box comes from the stored pixels of its stored rectangle, and that
// rectangle leads back to the box.
TEST(orientation, upright_boxes_map_onto_their_stored_pixels)
{
    dlib::array2d<unsigned char> stored(5, 7);
    for (long r = 0; r < stored.nr(); ++r)
        for (long c = 0; c < stored.nc(); ++c)
            stored[r][c] = static_cast<unsigned char>(r * stored.nc() + c);
    const dlib::rectangle box(1, 2, 3, 3); // left, top, right, bottom in the upright view
    for (unsigned code = 1; code <= 8; ++code)
    {
        dlib::array2d<unsigned char> upright;
        dlib::assign_image(upright, stored);
        turn_upright(upright, code);
        const dlib::rectangle back = stored_rectangle(box, code, upright.nc(), upright.nr());
        EXPECT_EQ(back.area(), box.area()) << "orientation " << code;
        EXPECT_EQ(upright_rectangle(back, code, stored.nc(), stored.nr()), box) << "orientation " << code;
        // A detection reaching past the edges goes there and back the same way.
        const dlib::rectangle beyond(-3, 1, 4, 6);
        EXPECT_EQ(upright_rectangle(stored_rectangle(beyond, code, upright.nc(), upright.nr()), code,
                                    stored.nc(), stored.nr()),
                  beyond)
            << "orientation " << code;
        for (long v = box.top(); v <= box.bottom(); ++v)
            for (long u = box.left(); u <= box.right(); ++u)
            {
                const long value = upright[v][u];
                const dlib::point from(value % stored.nc(), value / stored.nc());
                EXPECT_TRUE(back.contains(from)) << "orientation " << code << ", pixel " << u << "," << v;
            }
    }
    EXPECT_TRUE(stored_rectangle(dlib::rectangle(), 6, 7, 5).is_empty());
    EXPECT_TRUE(upright_rectangle(dlib::rectangle(), 6, 5, 7).is_empty());
}
