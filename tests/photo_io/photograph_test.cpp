// A photograph file read once: its header (sizes, damaged and cut-off files), and its pixels
// decoded from the bytes in memory exactly as dlib's load_image decodes the file.

#include "photo_io/orientation.h"
#include "photo_io/photograph.h"
#include "tests/fixtures/detector_files.h"
#include "tests/fixtures/file_bytes.h"

#include <dlib/image_io.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace facefinder;

namespace
{
const std::string jpeg_photo = std::string(FF_DLIB_FACES) + "/2008_002470.jpg";

struct header_case
{
    const char* what;
    std::string file;
    const char* error; // empty: the header is read
};

TEST(photograph, reads_sizes_and_rejects_damaged_files)
{
    temp_folder scratch;
    dlib::array2d<dlib::rgb_pixel> colour;
    dlib::load_image(colour, jpeg_photo);
    const std::string jpeg = read_bytes(jpeg_photo);
    dlib::save_png(colour, scratch.file("photo.png"));
    write_bytes(scratch.file("trailing.jpg"), jpeg + "camera maker's notes after the end marker");
    write_bytes(scratch.file("cut_in_data.jpg"), jpeg.substr(0, jpeg.size() * 3 / 4));
    write_bytes(scratch.file("cut_before_end.jpg"), jpeg.substr(0, jpeg.size() - 2));
    write_bytes(scratch.file("cut_in_header.jpg"), jpeg.substr(0, 300));
    write_bytes(scratch.file("text.jpg"), "hello");
    write_bytes(scratch.file("empty.png"), "");
    write_bytes(scratch.file("cut.png"), read_bytes(scratch.file("photo.png")).substr(0, 20));
    const bool have_convert = std::system("command -v convert >/dev/null") == 0;
    if (have_convert)
    {
        const std::string command =
            "convert " + jpeg_photo + " -interlace Plane " + scratch.file("progressive.jpg");
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    const std::vector<header_case> cases = {
        {"baseline JPEG", jpeg_photo, ""},
        {"PNG", scratch.file("photo.png"), ""},
        {"JPEG with bytes after its end marker", scratch.file("trailing.jpg"), ""},
        {"progressive JPEG", have_convert ? scratch.file("progressive.jpg") : jpeg_photo, ""},
        {"JPEG cut in its data", scratch.file("cut_in_data.jpg"), "truncated JPEG"},
        {"JPEG without its end marker", scratch.file("cut_before_end.jpg"), "truncated JPEG"},
        {"JPEG cut in its headers", scratch.file("cut_in_header.jpg"), "truncated JPEG"},
        {"text named .jpg", scratch.file("text.jpg"), "not a JPEG, PNG, BMP, GIF, WebP, HEIC, AVIF or TIFF file"},
        {"empty file", scratch.file("empty.png"), "not a JPEG, PNG, BMP, GIF, WebP, HEIC, AVIF or TIFF file"},
        {"PNG cut in its header", scratch.file("cut.png"), "truncated PNG"},
    };
    for (const header_case& c : cases)
    {
        try
        {
            const photo_header header = photograph(c.file).header();
            EXPECT_STREQ(c.error, "") << c.what;
            EXPECT_EQ(header.width, colour.nc()) << c.what;
            EXPECT_EQ(header.height, colour.nr()) << c.what;
            EXPECT_EQ(header.bytes_per_pixel, 3u) << c.what;
        }
        catch (const photo_error& e)
        {
            EXPECT_NE(std::string(c.error), "") << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

TEST(photograph, decodes_every_format_from_memory_as_dlib_reads_the_file)
{
    int decoded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FF_PHOTO_SEEDS))
    {
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        std::optional<photograph> photo;
        try
        {
            photo.emplace(path);
        }
        catch (const photo_error&)
        {
            continue; // refused by its header, before any decoder runs
        }
        dlib::array2d<dlib::rgb_pixel> colour, expected_colour;
        photo->decode_stored(colour);
        if (photo->header().frames > 1)
        {
            // dlib reads no animation; its first frame is drawn on the canvas the header gives.
            EXPECT_EQ(colour.nc(), long(photo->header().width));
            EXPECT_EQ(colour.nr(), long(photo->header().height));
            continue;
        }
        dlib::load_image(expected_colour, path);
        EXPECT_TRUE(dlib::mat(colour) == dlib::mat(expected_colour));

        dlib::array2d<unsigned char> grey, expected_grey;
        photo->decode_upright(grey);
        dlib::load_image(expected_grey, path);
        turn_upright(expected_grey, photo->orientation());
        EXPECT_TRUE(dlib::mat(grey) == dlib::mat(expected_grey));
        EXPECT_EQ(grey.nc(), photo->upright_width());
        EXPECT_EQ(grey.nr(), photo->upright_height());
        ++decoded;
    }
    EXPECT_GE(decoded, 14);
}

TEST(photograph, a_photograph_on_its_side_maps_upright_boxes_to_its_stored_pixels)
{
    const photograph photo(std::string(FF_PHOTO_SEEDS) + "/exif_turned.jpg");
    ASSERT_GE(photo.orientation(), 5u) << "the seed is stored on its side";
    EXPECT_EQ(photo.upright_width(), long(photo.header().height));
    EXPECT_EQ(photo.upright_height(), long(photo.header().width));
    const dlib::rectangle box(1, 2, 5, 9);
    EXPECT_EQ(photo.stored_box(box),
              stored_rectangle(box, photo.orientation(), photo.upright_width(), photo.upright_height()));
}

TEST(photograph, a_file_that_cannot_be_read_says_why)
{
    try
    {
        photograph("/nonexistent/photo.jpg");
        FAIL() << "read a file that is not there";
    }
    catch (const photo_error&)
    {
        FAIL() << "a missing file is not a damaged photograph";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "cannot open: No such file or directory");
    }
}
// A JPEG whose EXIF block gives orientation 6 in IFD0, which also holds `self_pointers` pointers
// to a GPS directory at IFD0's own place.
std::string jpeg_with_exif_pointing_to_itself(unsigned self_pointers)
{
    const auto little_endian = [](std::uint32_t value, int count)
    {
        std::string bytes;
        for (int i = 0; i < count; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    constexpr std::uint32_t ifd0_at = 8;
    std::string ifd0 = little_endian(1 + self_pointers, 2) + little_endian(0x0112, 2) + little_endian(3, 2) +
                       little_endian(1, 4) + little_endian(6, 4);
    for (unsigned i = 0; i < self_pointers; ++i)
        ifd0 += little_endian(0x8825, 2) + little_endian(4, 2) + little_endian(1, 4) + little_endian(ifd0_at, 4);
    const std::string body = std::string("Exif\0\0II*\0", 10) + little_endian(ifd0_at, 4) + ifd0 + little_endian(0, 4);
    const std::string jpeg = read_bytes(std::string(FF_PHOTO_SEEDS) + "/gray.jpg");
    const std::string length = {static_cast<char>((body.size() + 2) >> 8), static_cast<char>((body.size() + 2) & 0xFF)};
    return jpeg.substr(0, 2) + "\xFF\xE1" + length + body + jpeg.substr(2);
}

TEST(photograph, an_exif_block_whose_directories_point_to_themselves_is_taken_as_damaged)
{
    // libexif loads such a directory once a pointer: 4000 of them cost it 2 s.
    const std::string sound = jpeg_with_exif_pointing_to_itself(0);
    EXPECT_EQ(read_exif_orientation(reinterpret_cast<const unsigned char*>(sound.data()), sound.size()), 6u);
    for (const unsigned pointers : {1u, 4000u})
    {
        const std::string looped = jpeg_with_exif_pointing_to_itself(pointers);
        EXPECT_EQ(read_exif_orientation(reinterpret_cast<const unsigned char*>(looped.data()), looped.size()), 1u)
            << pointers << " pointers: as stored";
    }
}
} // namespace
