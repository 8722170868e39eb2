// A photograph file read once: its header (sizes, damaged and cut-off files), and its pixels
// decoded from the bytes in memory exactly as dlib's load_image decodes the file (CMYK JPEGs as
// ImageMagick reads them), every pixel written by the decoder.

#include "photo_io/orientation.h"
#include "photo_io/photograph.h"
#include "tests/fixtures/detector_files.h"
#include "tests/fixtures/file_bytes.h"

#include <dlib/image_io.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace facefinder;

namespace
{
const std::string jpeg_photo = std::string(FF_DLIB_FACES) + "/2008_002470.jpg";

bool is_cmyk_jpeg(const photo_header& header)
{
    return header.format == photo_format::jpeg && header.bytes_per_pixel == 4;
}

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
    std::string two_components = jpeg;
    two_components[two_components.find("\xFF\xC0") + 9] = 2; // the frame header's count of components
    write_bytes(scratch.file("two_components.jpg"), two_components);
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
        {"JPEG of two components", scratch.file("two_components.jpg"), "unsupported JPEG: 2 colour components"},
        {"text named .jpg", scratch.file("text.jpg"),
         "not a JPEG, PNG, BMP, GIF, WebP, HEIC, AVIF or TIFF file"},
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
        if (is_cmyk_jpeg(photo->header()))
            continue; // dlib takes the fourth component for transparency: see the CMYK test below
        dlib::load_image(expected_colour, path);
        EXPECT_TRUE(dlib::mat(colour) == dlib::mat(expected_colour));

        // Grey as dlib makes it of the colours (its grey loader blends a transparent pixel onto
        // whatever the picture held before).
        dlib::array2d<unsigned char> grey, expected_grey;
        photo->decode_upright(grey);
        dlib::assign_image(expected_grey, expected_colour);
        turn_upright(expected_grey, photo->orientation());
        EXPECT_TRUE(dlib::mat(grey) == dlib::mat(expected_grey));
        EXPECT_EQ(grey.nc(), photo->upright_width());
        EXPECT_EQ(grey.nr(), photo->upright_height());
        ++decoded;
    }
    EXPECT_GE(decoded, 14);
}

// A picture is often decoded into one that held an earlier photograph of the same size (the
// window's, a search's): whatever it held must not show through.
TEST(photograph, no_decoder_hands_back_pixels_it_did_not_write)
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
            continue;
        }
        const long rows = photo->header().height, columns = photo->header().width;
        std::vector<dlib::array2d<dlib::rgb_pixel>> colour(2);
        std::vector<dlib::array2d<unsigned char>> grey(2);
        const unsigned char earlier[] = {0, 255};
        for (int i = 0; i < 2; ++i)
        {
            colour[i].set_size(rows, columns);
            dlib::assign_all_pixels(colour[i], dlib::rgb_pixel(earlier[i], 255 - earlier[i], earlier[i]));
            grey[i].set_size(rows, columns);
            dlib::assign_all_pixels(grey[i], earlier[i]);
            photo->decode_stored(colour[i]);
            photo->decode_upright(grey[i]);
        }
        EXPECT_TRUE(dlib::mat(colour[0]) == dlib::mat(colour[1]));
        EXPECT_TRUE(dlib::mat(grey[0]) == dlib::mat(grey[1]));
        ++decoded;
    }
    EXPECT_GE(decoded, 17);
}

// The largest difference between two pictures in any colour of any pixel (256 when their sizes
// differ).
int largest_difference(const dlib::array2d<dlib::rgb_pixel>& a, const dlib::array2d<dlib::rgb_pixel>& b)
{
    if (a.nr() != b.nr() || a.nc() != b.nc())
        return 256;
    int largest = 0;
    for (long r = 0; r < a.nr(); ++r)
        for (long c = 0; c < a.nc(); ++c)
            largest =
                std::max({largest, std::abs(a[r][c].red - b[r][c].red),
                          std::abs(a[r][c].green - b[r][c].green), std::abs(a[r][c].blue - b[r][c].blue)});
    return largest;
}

struct cmyk_case
{
    const char* what;
    std::string file;
    bool plain; // samples without Adobe's marker: 0 = no ink
};

// CMYK and YCCK JPEGs, as print work and some cameras' software write them, decode to the colours
// ImageMagick, an independent reader, gives them; the grey picture is made from those colours.
// ImageMagick takes the samples of every CMYK JPEG as inverted, as Adobe's marker says they are;
// a file without the marker is compared with its reading of the negated samples.
TEST(photograph, cmyk_and_ycck_jpegs_decode_to_the_colours_imagemagick_reads)
{
    // ImageMagick works in 16 bits a colour: its rounding differs from ours by a step at most.
    constexpr int largest_step = 1;
    temp_folder scratch;
    dlib::array2d<dlib::rgb_pixel> source;
    dlib::load_image(source, jpeg_photo);
    dlib::save_png(source, scratch.file("photo.png"));
    std::vector<cmyk_case> cases = {
        {"ImageMagick's CMYK (stored as YCCK), 8 x 8", std::string(FF_PHOTO_SEEDS) + "/cmyk.jpg", false}};
    for (const std::string kind : {"adobe", "ycck", "plain"})
    {
        cases.push_back({kind == "adobe"  ? "inverted CMYK with Adobe's marker, as Photoshop writes it"
                         : kind == "ycck" ? "YCCK"
                                          : "plain CMYK without Adobe's marker",
                         scratch.file(kind + ".jpg"), kind == "plain"});
        const std::string make = std::string(FF_MAKE_CMYK_JPEG) + " " + scratch.file("photo.png") + " " +
                                 cases.back().file + " " + kind;
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
    }
    for (const cmyk_case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string reference = scratch.file("reference.png");
        const std::string read =
            "convert " + c.file + (c.plain ? " -negate" : "") + " -colorspace sRGB " + reference;
        ASSERT_EQ(std::system(read.c_str()), 0) << read;
        dlib::array2d<dlib::rgb_pixel> expected, colour;
        dlib::load_png(expected, reference);
        const photograph photo(c.file);
        EXPECT_EQ(photo.header().bytes_per_pixel, 4u);
        photo.decode_stored(colour);
        EXPECT_LE(largest_difference(colour, expected), largest_step);

        dlib::array2d<unsigned char> grey, expected_grey;
        photo.decode_upright(grey);
        dlib::assign_image(expected_grey, colour);
        EXPECT_TRUE(dlib::mat(grey) == dlib::mat(expected_grey));
    }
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
} // namespace
