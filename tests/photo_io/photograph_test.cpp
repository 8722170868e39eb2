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
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace facefinder;

namespace
{
// FF_DLIB_FACES is joined to std::string as a string literal, so the build has to define it as a
// quoted folder path.
const std::string jpeg_photo = std::string(FF_DLIB_FACES) + "/2008_002470.jpg";

bool is_cmyk_jpeg(const photo_header& header)
{
    return header.format == photo_format::jpeg && header.bytes_per_pixel == 4;
}

// The seed photographs whose headers are read (the others are refused before any decoder runs),
// each opened; how many there were.
template <typename Check> int for_each_seed_photograph(Check check)
{
    int opened = 0;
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
        opened += check(path, *photo);
    }
    return opened;
}

// One row of the table: a file and what reading its header should give. `what` goes into the
// failure messages, since the assertions share one loop.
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
        {"JPEG of two components", scratch.file("two_components.jpg"),
         "unsupported JPEG: 2 colour components"},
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
    const int decoded = for_each_seed_photograph(
        [](const std::string& path, photograph& photo)
        {
            dlib::array2d<dlib::rgb_pixel> colour, expected_colour;
            photo.decode_stored(colour);
            if (photo.header().frames > 1)
            {
                // dlib reads no animation; its first frame is drawn on the canvas the header gives.
                EXPECT_EQ(colour.nc(), long(photo.header().width));
                EXPECT_EQ(colour.nr(), long(photo.header().height));
                return 0;
            }
            if (is_cmyk_jpeg(photo.header()))
                return 0; // dlib takes the fourth component for transparency: see the CMYK test below
            dlib::load_image(expected_colour, path);
            EXPECT_TRUE(dlib::mat(colour) == dlib::mat(expected_colour));

            // Grey as dlib makes it of the colours (its grey loader blends a transparent pixel onto
            // whatever the picture held before).
            dlib::array2d<unsigned char> grey, expected_grey;
            photo.decode_upright(grey);
            dlib::assign_image(expected_grey, expected_colour);
            turn_upright(expected_grey, photo.orientation());
            EXPECT_TRUE(dlib::mat(grey) == dlib::mat(expected_grey));
            EXPECT_EQ(grey.nc(), photo.upright_width());
            EXPECT_EQ(grey.nr(), photo.upright_height());
            return 1;
        });
    EXPECT_GE(decoded, 14);
}

struct jpeg_decode_case
{
    const char* what;
    std::string bytes;
    const char* error; // empty: decoded to the pixels of the whole photograph
};

// libjpeg only warns where a JPEG's data ends early, and decodes grey into the gap; it decodes
// every one of a file's scans, each a pass over the picture. Both are refused, and nothing of
// libjpeg's reaches standard error; stray bytes before a marker, as cameras pad their files,
// change no pixel and are searched.
TEST(photograph, a_jpeg_cut_short_or_of_too_many_scans_is_refused_and_libjpeg_says_nothing)
{
    const std::string jpeg = read_bytes(jpeg_photo);
    const std::size_t end_marker = jpeg.rfind("\xFF\xD9");
    dlib::array2d<dlib::rgb_pixel> whole;
    dlib::load_image(whole, jpeg_photo);
    const std::vector<jpeg_decode_case> cases = {
        {"cut at half, its end marker put back", jpeg.substr(0, jpeg.size() / 2) + "\xFF\xD9",
         "truncated JPEG (the data ends before the picture is complete)"},
        {"cut just before its end marker, the marker put back", jpeg.substr(0, end_marker - 100) + "\xFF\xD9",
         "truncated JPEG"},
        {"a progressive JPEG of 300 scans (one of its six repeated)",
         read_bytes(std::string(FF_PHOTO_REGRESSIONS) + "/progressive_of_300_scans.jpg"),
         "damaged JPEG: more than 100 scans"},
        {"stray bytes before its end marker", jpeg.substr(0, end_marker) + std::string(16, '\0') + "\xFF\xD9",
         ""},
    };
    for (const jpeg_decode_case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const photograph photo("photo.jpg", std::vector<unsigned char>(c.bytes.begin(), c.bytes.end()));
        dlib::array2d<dlib::rgb_pixel> colour;
        testing::internal::CaptureStderr();
        try
        {
            photo.decode_stored(colour);
            EXPECT_STREQ(c.error, "");
            EXPECT_TRUE(dlib::mat(colour) == dlib::mat(whole));
        }
        catch (const photo_error& e)
        {
            EXPECT_NE(std::string(c.error), "") << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// A picture is often decoded into one that held an earlier photograph of the same size (the
// window's, a search's): whatever it held must not show through.
TEST(photograph, no_decoder_hands_back_pixels_it_did_not_write)
{
    const int decoded = for_each_seed_photograph(
        [](const std::string&, photograph& photo)
        {
            const long rows = photo.header().height, columns = photo.header().width;
            std::vector<dlib::array2d<dlib::rgb_pixel>> colour(2);
            std::vector<dlib::array2d<unsigned char>> grey(2);
            const unsigned char earlier[] = {0, 255};
            for (int i = 0; i < 2; ++i)
            {
                colour[i].set_size(rows, columns);
                dlib::assign_all_pixels(colour[i], dlib::rgb_pixel(earlier[i], 255 - earlier[i], earlier[i]));
                grey[i].set_size(rows, columns);
                dlib::assign_all_pixels(grey[i], earlier[i]);
                photo.decode_stored(colour[i]);
                photo.decode_upright(grey[i]);
            }
            EXPECT_TRUE(dlib::mat(colour[0]) == dlib::mat(colour[1]));
            EXPECT_TRUE(dlib::mat(grey[0]) == dlib::mat(grey[1]));
            return 1;
        });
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

void put_little_endian(std::string& bytes, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An uncompressed 8-bit grey TIFF of `stored` in one strip, its Orientation tag `code`.
std::string grey_tiff(const dlib::array2d<unsigned char>& stored, unsigned code)
{
    constexpr unsigned short_type = 3, long_type = 4;
    const std::uint32_t width = stored.nc(), height = stored.nr();
    struct entry
    {
        std::uint32_t tag, type, value;
    };
    const std::vector<entry> entries = {{256, long_type, width},  {257, long_type, height},
                                        {258, short_type, 8},     {259, short_type, 1}, // no compression
                                        {262, short_type, 1},     {273, long_type, 0},  // pixels: below
                                        {274, short_type, code},  {277, short_type, 1},
                                        {278, long_type, height}, {279, long_type, width * height}};
    const std::uint32_t pixels_at = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    std::string bytes = "II";
    put_little_endian(bytes, 42, 2);
    put_little_endian(bytes, 8, 4);
    put_little_endian(bytes, static_cast<std::uint32_t>(entries.size()), 2);
    for (const entry& e : entries)
    {
        put_little_endian(bytes, e.tag, 2);
        put_little_endian(bytes, e.type, 2);
        put_little_endian(bytes, 1, 4);
        put_little_endian(bytes, e.tag == 273 ? pixels_at : e.value, 4);
    }
    put_little_endian(bytes, 0, 4); // no further directory
    for (long r = 0; r < stored.nr(); ++r)
        for (long c = 0; c < stored.nc(); ++c)
            bytes += static_cast<char>(stored[r][c]);
    return bytes;
}

std::vector<unsigned char> as_vector(const std::string& bytes)
{
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// A TIFF's Orientation tag (the values of EXIF's) turns its pixels upright, each of the eight.
TEST(photograph, a_tiff_is_turned_upright_by_its_orientation_tag)
{
    dlib::array2d<unsigned char> stored(3, 4); // no two pixels alike, no turn that leaves it as it is
    for (long r = 0; r < stored.nr(); ++r)
        for (long c = 0; c < stored.nc(); ++c)
            stored[r][c] = static_cast<unsigned char>(10 * (r * stored.nc() + c + 1));
    for (unsigned code = 1; code <= 8; ++code)
    {
        SCOPED_TRACE("orientation " + std::to_string(code));
        const photograph photo("turned.tif", as_vector(grey_tiff(stored, code)));
        EXPECT_EQ(photo.orientation(), code);
        dlib::array2d<unsigned char> upright, expected;
        dlib::assign_image(expected, stored);
        turn_upright(expected, code);
        photo.decode_upright(upright);
        EXPECT_TRUE(dlib::mat(upright) == dlib::mat(expected));
    }
}

struct bmp_case
{
    unsigned bits;
    long width;
};

// A BMP with a V3 header, rows bottom-up, each padded to four bytes, of the colours `palette`
// gives `indexes`: a palette of the indexes at 1, 4 and 8 bits, the colours themselves at 24.
std::string bmp_of(const dlib::array2d<unsigned char>& indexes, const std::vector<dlib::rgb_pixel>& palette,
                   unsigned bits)
{
    const std::uint32_t width = indexes.nc(), height = indexes.nr();
    const std::uint32_t row_bytes = (width * bits + 31) / 32 * 4;
    const std::uint32_t colours = bits <= 8 ? 1u << bits : 0;
    const std::uint32_t pixels_at = 14 + 40 + 4 * colours;
    std::string bytes = "BM";
    put_little_endian(bytes, pixels_at + row_bytes * height, 4);
    put_little_endian(bytes, 0, 4);
    put_little_endian(bytes, pixels_at, 4);
    for (const std::uint32_t value : {40u, width, height})
        put_little_endian(bytes, value, 4);
    put_little_endian(bytes, 1, 2); // planes
    put_little_endian(bytes, bits, 2);
    for (const std::uint32_t value : {0u, row_bytes * height, 2835u, 2835u, colours, 0u})
        put_little_endian(bytes, value, 4);
    for (std::uint32_t i = 0; i < colours; ++i)
        bytes += std::string{char(palette[i].blue), char(palette[i].green), char(palette[i].red), '\0'};
    for (long r = indexes.nr() - 1; r >= 0; --r)
    {
        std::string row(row_bytes, '\0');
        for (long c = 0; c < indexes.nc(); ++c)
        {
            const unsigned index = indexes[r][c];
            if (bits == 24)
                row.replace(
                    3 * c, 3,
                    {char(palette[index].blue), char(palette[index].green), char(palette[index].red)});
            else
                row[c * bits / 8] = char(row[c * bits / 8] | index << (8 - bits - c * bits % 8));
        }
        bytes += row;
    }
    return bytes;
}

// Odd widths leave each row a different number of padding bytes, at every depth: the pixels come
// back exactly as they were written.
TEST(photograph, bmps_of_odd_widths_decode_to_the_pixels_they_were_written_from)
{
    constexpr long height = 3;
    std::vector<bmp_case> cases;
    for (const unsigned bits : {1u, 4u, 8u, 24u})
        for (const long width : {1, 3, 5, 7, 9, 13})
            cases.push_back({bits, width});
    for (const bmp_case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.width) + " pixels wide");
        const unsigned colours = c.bits <= 8 ? 1u << c.bits : 256;
        std::vector<dlib::rgb_pixel> palette;
        for (unsigned i = 0; i < colours; ++i)
            palette.emplace_back(i * 37 % 256, 255 - i, i * 91 % 256);
        dlib::array2d<unsigned char> indexes(height, c.width);
        dlib::array2d<dlib::rgb_pixel> written(height, c.width);
        for (long r = 0; r < height; ++r)
            for (long x = 0; x < c.width; ++x)
            {
                indexes[r][x] = static_cast<unsigned char>((7 * r + 3 * x + r * x) % colours);
                written[r][x] = palette[indexes[r][x]];
            }
        const photograph photo("odd.bmp", as_vector(bmp_of(indexes, palette, c.bits)));
        dlib::array2d<dlib::rgb_pixel> decoded;
        photo.decode_stored(decoded);
        EXPECT_TRUE(dlib::mat(decoded) == dlib::mat(written));
    }
}

TEST(photograph, a_photograph_on_its_side_maps_upright_boxes_to_its_stored_pixels)
{
    const photograph photo(std::string(FF_PHOTO_SEEDS) + "/exif_turned.jpg");
    // Codes 5 to 8 exchange width and height, and the next two checks rely on that. With a code
    // from 1 to 4 they would compare the wrong sides, so the test stops here.
    ASSERT_GE(photo.orientation(), 5u) << "the seed is stored on its side";
    EXPECT_EQ(photo.upright_width(), long(photo.header().height));
    EXPECT_EQ(photo.upright_height(), long(photo.header().width));
    // dlib rectangles include their right and bottom edges, so this box is 5 wide and 8 high.
    // Unequal sides make an exchange of the axes visible.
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
        ifd0 +=
            little_endian(0x8825, 2) + little_endian(4, 2) + little_endian(1, 4) + little_endian(ifd0_at, 4);
    const std::string body =
        std::string("Exif\0\0II*\0", 10) + little_endian(ifd0_at, 4) + ifd0 + little_endian(0, 4);
    const std::string jpeg = read_bytes(std::string(FF_PHOTO_SEEDS) + "/gray.jpg");
    const std::string length = {static_cast<char>((body.size() + 2) >> 8),
                                static_cast<char>((body.size() + 2) & 0xFF)};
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
        EXPECT_EQ(read_exif_orientation(reinterpret_cast<const unsigned char*>(looped.data()), looped.size()),
                  1u)
            << pointers << " pointers: as stored";
    }
}
} // namespace
