/*
 * Checks the two steps of cutting a face out of a photograph: crop_rectangle() turns a face box
 * and its settings into an area within the image, and crop_pixels() copies that area. The first
 * test works on numbers alone; the second feeds the area of a box at the photograph's edge to the
 * copy and compares each pixel with its source.
 */
#include "retouch/face_crops.h"

#include <dlib/image_io.h>

#include <gtest/gtest.h>

#include <vector>

namespace facefinder
{
namespace
{
TEST(FaceCrops, RectangleIsTheBoxWithItsMarginSquaredAndClipped)
{
    struct row
    {
        const char* what;
        dlib::rectangle face;
        crop_settings settings;
        dlib::rectangle expected; // in a 200 x 100 image
    };
    // Rectangles include their last row and column, so 50 to 89 is 40 pixels. A margin of 0.25
    // adds 10 on each side: 40 to 99. The tall box, 20 by 40, gains 10 columns left and right: 40
    // to 79.
    const std::vector<row> rows = {
        {"the box alone", {50, 20, 89, 59}, {}, {50, 20, 89, 59}},
        {"a quarter on each side", {50, 20, 89, 59}, {0.25, false}, {40, 10, 99, 69}},
        {"a tall box made square", {50, 20, 69, 59}, {0, true}, {40, 20, 79, 59}},
        {"a wide box made square, then clipped at the top", {50, 10, 89, 29}, {0, true}, {50, 0, 89, 39}},
        {"clipped at the right and bottom", {180, 80, 219, 119}, {0.5, false}, {160, 60, 199, 99}},
        {"outside the image", {300, 20, 339, 59}, {0.1, false}, {}},
    };
    for (const row& r : rows)
    {
        const dlib::rectangle area = crop_rectangle(r.face, r.settings, 200, 100);
        // Empty rectangles can differ in their coordinates, so emptiness is compared and not the
        // corners.
        if (r.expected.is_empty())
            EXPECT_TRUE(area.is_empty()) << r.what;
        else
            EXPECT_EQ(area, r.expected) << r.what;
    }
}

TEST(FaceCrops, CropHoldsThePhotographsPixels)
{
    dlib::array2d<dlib::rgb_pixel> photo;
    dlib::load_image(photo, std::string(FF_DLIB_FACES) + "/2008_002470.jpg");
    // The box is 40 pixels square and reaches 10 columns past the right edge; its margin of 8 also
    // passes the top (5 - 8 = -3), so the area is clipped on two sides.
    const dlib::rectangle area = crop_rectangle(dlib::rectangle(photo.nc() - 30, 5, photo.nc() + 9, 44),
                                                {0.2, true}, photo.nc(), photo.nr());
    dlib::array2d<dlib::rgb_pixel> crop;
    crop_pixels(photo, area, crop);
    // The sizes are asserted first, because the loops below use the crop's size to index the
    // photograph.
    ASSERT_EQ(crop.nc(), area.width());
    ASSERT_EQ(crop.nr(), area.height());
    for (long y = 0; y < crop.nr(); ++y)
        for (long x = 0; x < crop.nc(); ++x)
            ASSERT_EQ(crop[y][x], photo[area.top() + y][area.left() + x]) << x << "," << y;
}
} // namespace
} // namespace facefinder
