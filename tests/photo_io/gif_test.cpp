// GIF headers, their blocks walked by giflib: the canvas, the images counted, and files damaged or
// cut short refused in the program's words; the size declared by the first bytes alone.

#include "photo_io/photo_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace facefinder;

namespace
{
std::string le16(unsigned value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// Logical screen of `width` x `height` with a global table of two colours.
std::string screen(unsigned width, unsigned height)
{
    return "GIF89a" + le16(width) + le16(height) + std::string("\x80\0\0", 3) +
           std::string("\0\0\0\xff\xff\xff", 6);
}

// A 1x1 image at (left, top): its descriptor, then LZW data of minimum code size 2 (clear, index
// 0, end) in one sub-block and the terminator.
std::string image(unsigned left, unsigned top)
{
    return "\x2c" + le16(left) + le16(top) + le16(1) + le16(1) + std::string("\0\x02\x02\x44\x01\0", 6);
}

const std::string comment = std::string("\x21\xfe\x05hello\0", 9);
const std::string trailer = ";";

struct gif_case
{
    const char* what;
    std::string bytes;
    std::uint32_t width, height;
    unsigned frames;
    const char* error; // nullptr: the header is read
};

TEST(gif, the_header_gives_the_canvas_and_the_images_or_says_what_is_wrong)
{
    const std::string one = screen(4, 3) + image(0, 0) + trailer;
    const std::vector<gif_case> cases = {
        {"one image", one, 4, 3, 1, nullptr},
        {"three images and comments",
         screen(4, 3) + comment + image(0, 0) + comment + image(1, 1) + image(2, 2) + trailer, 4, 3, 3,
         nullptr},
        {"the first image beyond the screen grows the canvas", screen(4, 3) + image(5, 6) + trailer, 6, 7, 1,
         nullptr},
        {"a later image beyond the screen does not", screen(4, 3) + image(0, 0) + image(9, 9) + trailer, 4, 3,
         2, nullptr},
        {"bytes after the trailer", one + "camera notes", 4, 3, 1, nullptr},
        {"an unknown block", screen(4, 3) + image(0, 0) + "\x99" + trailer, 0, 0, 0,
         "damaged GIF: an unknown block"},
        {"a later image of code size 9",
         screen(4, 3) + image(0, 0) + image(0, 0).substr(0, 10) + "\x09\x01\0\0" + trailer, 0, 0, 0,
         "damaged GIF: an image's code size above 8"},
        {"no image", screen(4, 3) + comment + trailer, 0, 0, 0, "damaged GIF: no image"},
        {"cut in the screen", one.substr(0, 9), 0, 0, 0, "truncated GIF"},
        {"cut in the image data", one.substr(0, one.size() - 3), 0, 0, 0, "truncated GIF"},
        {"cut before the trailer", one.substr(0, one.size() - 1), 0, 0, 0, "truncated GIF"},
        {"cut in a comment", screen(4, 3) + comment.substr(0, 5), 0, 0, 0, "truncated GIF"},
    };
    for (const gif_case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
        try
        {
            const photo_header header = read_photo_header(data, c.bytes.size());
            EXPECT_EQ(c.error, nullptr);
            EXPECT_EQ(header.format, photo_format::gif);
            EXPECT_EQ(header.width, c.width);
            EXPECT_EQ(header.height, c.height);
            EXPECT_EQ(header.frames, c.frames);
            EXPECT_EQ(header.animated, c.frames > 1);
        }
        catch (const photo_error& e)
        {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

TEST(gif, the_first_bytes_declare_the_canvas_once_they_reach_the_first_image)
{
    const std::string start = screen(4, 3) + comment;
    // giflib takes the descriptor with the code size after it.
    const std::string to_descriptor = start + image(5, 6).substr(0, 11);
    struct declared_case
    {
        const char* what;
        std::string head;
        std::uint32_t width, height; // 0: no size declared
    };
    const std::vector<declared_case> cases = {
        {"the screen and a comment only", start, 0, 0},
        {"to the first image's descriptor and code size", to_descriptor, 6, 7},
        {"and beyond, to a damaged block", to_descriptor + std::string("\0\x99", 2), 6, 7},
    };
    for (const declared_case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const photo_header header =
            read_declared_size(reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size());
        EXPECT_EQ(header.format, c.width ? photo_format::gif : photo_format::none);
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
    }
}
} // namespace
