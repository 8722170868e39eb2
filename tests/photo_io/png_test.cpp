// PNG decoding: every kind of PNG ImageMagick writes decodes to exactly the pixels dlib's load_png
// gives, grey and colour; files cut short or damaged are refused in the program's words.

#include "photo_io/detail/png.h"
#include "photo_io/photo_header.h"
#include "tests/fixtures/detector_files.h"
#include "tests/fixtures/file_bytes.h"

#include <dlib/image_io.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace facefinder;

namespace
{
// Both tests start from one JPEG photo and give decode_png whole files held in memory. The first
// has ImageMagick make a source picture and from it one PNG for each row of a table, confirms from
// the file's bytes that the wanted kind came out, then compares the pixels with dlib's through
// expect_dlib_pixels. The second has dlib write a PNG, spoils copies of it in one way each, and
// compares the text of the photo_error thrown.
const std::string jpeg_photo = std::string(FF_DLIB_FACES) + "/2008_002470.jpg";

struct png_kind
{
    const char* what;
    // Goes as it stands into a shell command, just before ":" and the output path, so the last
    // word becomes ImageMagick's format prefix, as in PNG8:/some/kind.png.
    const char* convert_options; // ending in the format ImageMagick writes: PNG, or PNG8 for a palette
    int colour_type;             // as the image header gives it
    int bit_depth;
    bool interlaced;
    bool transparent_colour; // a tRNS chunk
};

const unsigned char* bytes_of(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The pixel type picks the conversion: with unsigned char, a colour file must come to the same
// grey values as dlib's. A failed size check returns from this helper alone, so the caller goes on
// to its next check.
template <typename pixel_type> void expect_dlib_pixels(const std::string& png)
{
    dlib::array2d<pixel_type> ours, dlibs;
    decode_png(bytes_of(png), png.size(), ours);
    dlib::load_png(dlibs, png.data(), png.size());
    ASSERT_EQ(ours.nr(), dlibs.nr());
    ASSERT_EQ(ours.nc(), dlibs.nc());
    EXPECT_TRUE(dlib::mat(ours) == dlib::mat(dlibs));
}

TEST(png, every_kind_decodes_to_the_pixels_of_dlibs_load_png)
{
    if (std::system("command -v convert >/dev/null") != 0)
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    temp_folder scratch;
    // An odd size, so that packed rows end inside a byte; samples of 16 bits whose low byte is not
    // their high one; an alpha that varies over the picture.
    const std::string source = scratch.file("source.png");
    // The alpha is a grey clone of the picture. Multiplying by 0.93 breaks up the equal bytes that
    // an 8-bit sample gets when widened: 201 becomes 0xC9C9, or 51657, and then about 48041, which
    // is 0xBBA9. With 61 pixels in a row, 1-bit samples fill 7 bytes and 5 bits.
    const std::string make_source = "convert " + jpeg_photo +
                                    " -crop 61x47+150+60 +repage -depth 16 -evaluate multiply 0.93 "
                                    "\\( +clone -colorspace gray \\) -compose CopyOpacity -composite " +
                                    source;
    ASSERT_EQ(std::system(make_source.c_str()), 0);
    // The source carries alpha, so kinds without it need -alpha off, while the palette rows with
    // tRNS leave it on. The white rectangle makes sure that the colour made transparent occurs in
    // the picture.
    const std::vector<png_kind> kinds = {
        {"grey, 1 bit", "-alpha off -colorspace gray -define png:color-type=0 -define png:bit-depth=1 PNG", 0,
         1, false, false},
        {"grey, 2 bits", "-alpha off -colorspace gray -define png:color-type=0 -define png:bit-depth=2 PNG",
         0, 2, false, false},
        {"grey, 4 bits", "-alpha off -colorspace gray -define png:color-type=0 -define png:bit-depth=4 PNG",
         0, 4, false, false},
        {"grey, 8 bits", "-alpha off -colorspace gray -define png:color-type=0 -define png:bit-depth=8 PNG",
         0, 8, false, false},
        {"grey, 16 bits", "-alpha off -colorspace gray -define png:color-type=0 -define png:bit-depth=16 PNG",
         0, 16, false, false},
        {"grey, 8 bits, tRNS",
         "-alpha off -colorspace gray -depth 8 -transparent gray50 -fuzz 10% -define png:color-type=0 "
         "-define png:bit-depth=8 PNG",
         0, 8, false, true},
        {"grey and alpha, 8 bits", "-colorspace gray -define png:color-type=4 -define png:bit-depth=8 PNG", 4,
         8, false, false},
        {"grey and alpha, 16 bits", "-colorspace gray -define png:color-type=4 -define png:bit-depth=16 PNG",
         4, 16, false, false},
        {"RGB, 8 bits", "-alpha off -define png:color-type=2 -define png:bit-depth=8 PNG", 2, 8, false,
         false},
        {"RGB, 16 bits", "-alpha off -define png:color-type=2 -define png:bit-depth=16 PNG", 2, 16, false,
         false},
        {"RGB, 8 bits, tRNS",
         "-alpha off -depth 8 -fill white -draw 'rectangle 0,0 9,9' -transparent white -define "
         "png:color-type=2 -define png:bit-depth=8 PNG",
         2, 8, false, true},
        {"RGBA, 8 bits", "-define png:color-type=6 -define png:bit-depth=8 PNG", 6, 8, false, false},
        {"RGBA, 16 bits", "-define png:color-type=6 -define png:bit-depth=16 PNG", 6, 16, false, false},
        {"RGBA, 16 bits, interlaced", "-interlace PNG -define png:color-type=6 -define png:bit-depth=16 PNG",
         6, 16, true, false},
        {"RGB, 8 bits, interlaced",
         "-alpha off -interlace PNG -define png:color-type=2 -define png:bit-depth=8 PNG", 2, 8, true, false},
        {"grey, 2 bits, interlaced",
         "-alpha off -colorspace gray -interlace PNG -define png:color-type=0 -define png:bit-depth=2 PNG", 0,
         2, true, false},
        {"palette, 1 bit", "-alpha off -colors 2 -define png:color-type=3 -define png:bit-depth=1 PNG8", 3, 1,
         false, false},
        {"palette, 2 bits", "-alpha off -colors 4 -define png:color-type=3 -define png:bit-depth=2 PNG8", 3,
         2, false, false},
        {"palette, 4 bits", "-alpha off -colors 16 -define png:color-type=3 -define png:bit-depth=4 PNG8", 3,
         4, false, false},
        {"palette, 8 bits", "-alpha off -colors 200 -define png:color-type=3 -define png:bit-depth=8 PNG8", 3,
         8, false, false},
        {"palette, 8 bits, tRNS", "-colors 200 -define png:color-type=3 -define png:bit-depth=8 PNG8", 3, 8,
         false, true},
        {"palette, 4 bits, tRNS, interlaced",
         "-colors 16 -interlace PNG -define png:color-type=3 -define png:bit-depth=4 PNG8", 3, 4, true, true},
    };
    for (const png_kind& kind : kinds)
    {
        SCOPED_TRACE(kind.what);
        const std::string path = scratch.file("kind.png");
        const std::string command = "convert " + source + " " + kind.convert_options + ":" + path;
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string png = read_bytes(path);
        // The image header is the first chunk: width, height, bit depth, colour type, compression,
        // filter, interlace, after the signature, length and type.
        ASSERT_GT(png.size(), 29u);
        // Signature, length and type take 8 + 4 + 4 bytes, so the header's data starts at 16:
        // width at 16, height at 20, bit depth at 24, colour type at 25, interlace at 28. The size
        // is checked first because the lines below index up to 28.
        ASSERT_EQ(png[24], kind.bit_depth) << "ImageMagick wrote another kind";
        ASSERT_EQ(png[25], kind.colour_type) << "ImageMagick wrote another kind";
        ASSERT_EQ(png[28] == 1, kind.interlaced) << "ImageMagick wrote another kind";
        ASSERT_EQ(png.find("tRNS") != std::string::npos, kind.transparent_colour)
            << "ImageMagick wrote another kind";
        expect_dlib_pixels<dlib::rgb_pixel>(png);
        expect_dlib_pixels<unsigned char>(png);
    }
}

struct bad_png
{
    const char* what;
    std::string bytes;
    const char* error;
};

TEST(png, files_cut_short_or_damaged_say_what_is_wrong)
{
    temp_folder scratch;
    dlib::array2d<dlib::rgb_pixel> photo;
    dlib::load_image(photo, jpeg_photo);
    dlib::save_png(photo, scratch.file("photo.png"));
    const std::string png = read_bytes(scratch.file("photo.png"));
    // The search gives the place of the chunk's type; 4 bytes on is its data, where the zlib
    // header starts.
    const std::size_t data_at = png.find("IDAT") + 4;
    std::string bad_crc = png, bad_filter = png, bad_deflate = png;
    // The header's 13 bytes of data start at 16, so its CRC starts at 29. XOR with a nonzero value
    // changes the byte whatever it was.
    bad_crc[29] ^= 0x5A;                // the image header's CRC
    bad_filter[png.size() / 2] ^= 0x5A; // in the pixels, found before the chunk's CRC is
    // zlib wants the first two bytes, read as one big-endian number, to be a multiple of 31. For
    // example, 0x789C is 31 * 996, but 0x0F9C leaves 28, so the header check fails.
    bad_deflate[data_at] = 0x0F;        // a zlib header naming no method
    // The last 12 bytes are the IEND chunk: length, type and CRC of 4 bytes each, with no data.
    // Without it the pixels are all still there, and the file must be refused even so.
    const std::vector<bad_png> cases = {
        {"cut in its pixels", png.substr(0, png.size() * 3 / 5), "truncated PNG"},
        {"cut before its end chunk", png.substr(0, png.size() - 12), "truncated PNG"},
        {"a damaged image header", bad_crc, "damaged PNG: IHDR: CRC error"},
        {"a byte changed in its pixels", bad_filter, "damaged PNG: bad adaptive filter value"},
        {"pixels not deflated", bad_deflate, "damaged PNG: IDAT: incorrect header check"},
    };
    for (const bad_png& c : cases)
    {
        dlib::array2d<dlib::rgb_pixel> image;
        try
        {
            decode_png(bytes_of(c.bytes), c.bytes.size(), image);
            ADD_FAILURE() << c.what << ": decoded";
        }
        catch (const photo_error& e)
        {
            // The whole text must match. An exception of another type is not caught here and fails
            // the test at once, leaving the later cases unrun.
            EXPECT_EQ(std::string(e.what()), c.error) << c.what;
        }
    }
}
} // namespace
