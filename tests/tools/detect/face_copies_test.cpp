// facefind detect --blur, --pixelate, --cover and --crop run as a user runs them, judged by the
// copies they leave: their pixels against the photograph's, their format and their metadata.

#include "photo_io/orientation.h"
#include "photo_io/photo_metadata.h"
#include "retouch/face_crops.h"
#include "retouch/face_hiding.h"
#include "tests/fixtures/detector_files.h"
#include "tests/fixtures/file_bytes.h"
#include "tests/fixtures/oriented_photos.h"
#include "tests/tools/detect/run_program.h"

#include <dlib/image_io.h>
#include <dlib/image_saver/save_jpeg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <libexif/exif-data.h>
#include <sstream>
#include <sys/stat.h>

using namespace facefinder;

namespace fs = std::filesystem;

namespace
{
// Runs facefind detect in a temporary folder on one photograph with several faces, then judges the
// files it leaves. A fixture holds the detector's models and the upright photograph; its helpers
// start the program and build a JPEG with camera metadata. The tests take the rectangles the run
// printed and derive from them, with the retouch functions, the regions or crops to expect. They
// then compare the copy's pixels with the photograph's, inside and outside those regions. Further
// tests cover filtered faces, resuming from a journal and refused options. JPEG copies are held to
// tolerances, PNG copies to exact equality outside the regions.
const std::string example_photo = std::string(FF_DLIB_FACES) + "/2008_002470.jpg";
// The metadata texts are plain ASCII and distinctive, so searching a file's raw bytes for them is
// enough to tell whether the metadata survived; no EXIF parsing is needed.
const char* const serial_number = "SN-4242-FIXTURE";
const char* const gps_datum = "WGS-84-FIXTURE";
// EXIF orientation 6: the stored pixels must be turned 90 degrees clockwise to be seen upright, so
// stored width and height are the upright height and width.
constexpr unsigned on_its_side = 6;

// The faces of the output's tab-separated lines, in the stored pixels' coordinates.
std::vector<dlib::rectangle> faces_of(const std::string& lines)
{
    // Parsing stops at the first line that doesn't hold a path and four numbers, without reporting
    // it. Callers therefore check the number of faces before they rely on the list.
    std::vector<dlib::rectangle> faces;
    std::istringstream in(lines);
    std::string path;
    long left, top, width, height;
    while (std::getline(in, path, '\t') && in >> left >> top >> width >> height)
    {
        // dlib rectangles include their right and bottom edges, hence the - 1: left 10 and width 5
        // give right 14, and width() is 5 again.
        faces.push_back(dlib::rectangle(left, top, left + width - 1, top + height - 1));
        // Extraction of the height stops before the newline. Dropping that one character keeps it
        // from becoming the start of the next line's path.
        in.ignore(1);
    }
    return faces;
}

std::string file_of(const std::string& path)
{
    return read_bytes(path);
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    // The search resumes one character after the last match, so overlapping matches count too:
    // "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Adds a text entry with its fields filled in by hand. `data` keeps the entry; the reference made
// here is given up at the end.
void add_ascii(ExifData* data, ExifIfd ifd, ExifTag tag, const std::string& text)
{
    ExifEntry* entry = exif_entry_new();
    entry->tag = tag;
    entry->format = EXIF_FORMAT_ASCII;
    // EXIF counts the terminating NUL of an ASCII value, so the 15 characters of the serial number
    // make 16 components. calloc supplies that NUL, as the copy below writes only the text.
    entry->components = text.size() + 1;
    entry->size = static_cast<unsigned>(text.size() + 1);
    // The buffer comes from the C heap because libexif frees it together with the entry.
    entry->data = static_cast<unsigned char*>(std::calloc(1, entry->size));
    std::copy(text.begin(), text.end(), entry->data);
    exif_content_add_entry(data->ifd[ifd], entry);
    exif_entry_unref(entry);
}

// An APP1 segment of a camera's EXIF: the orientation, the camera's serial number, a GPS datum and
// a thumbnail (`thumbnail`, a JPEG) in IFD1.
std::string camera_exif_segment(unsigned orientation, const std::string& thumbnail)
{
    ExifData* data = exif_data_new();
    // Set before any entry is filled, since the orientation is written below as raw Intel-order
    // bytes and must agree with the order the block declares.
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
    ExifEntry* turn = exif_entry_new();
    // The entry has to belong to an IFD before exif_entry_initialize, which takes the byte order
    // from the data that owns it and allocates the value that exif_set_short then writes.
    exif_content_add_entry(data->ifd[EXIF_IFD_0], turn);
    exif_entry_initialize(turn, EXIF_TAG_ORIENTATION);
    exif_set_short(turn->data, EXIF_BYTE_ORDER_INTEL, static_cast<ExifShort>(orientation));
    exif_entry_unref(turn);
    add_ascii(data, EXIF_IFD_EXIF, static_cast<ExifTag>(0xa431), serial_number); // BodySerialNumber
    add_ascii(data, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_MAP_DATUM), gps_datum);
    ExifEntry* resolution = exif_entry_new();
    exif_content_add_entry(data->ifd[EXIF_IFD_1], resolution);
    exif_entry_initialize(resolution, EXIF_TAG_X_RESOLUTION);
    exif_entry_unref(resolution);
    // Ownership of the thumbnail's bytes passes to `data`, and exif_data_unref frees them. They
    // must therefore be a malloc'd copy and not point into the string.
    data->data = static_cast<unsigned char*>(std::malloc(thumbnail.size()));
    std::copy(thumbnail.begin(), thumbnail.end(), data->data);
    data->size = static_cast<unsigned>(thumbnail.size());
    unsigned char* saved = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data, &saved, &size);
    exif_data_unref(data);
    // The saved block already starts with the "Exif" header that an APP1 segment needs. Passing
    // the size keeps the zero bytes inside it, and the copy lets libexif's buffer be freed at
    // once.
    const std::string body(reinterpret_cast<char*>(saved), size);
    std::free(saved);
    // A JPEG segment's length counts its own two bytes but not the marker, and is stored high byte
    // first: a body of 1000 bytes gives 1002, written 03 EA. Two bytes hold at most 65535, so the
    // body, thumbnail included, must stay within 65533 bytes.
    const std::size_t length = body.size() + 2;
    return std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) +
           body;
}

// Encodes by way of the file `scratch`, which is overwritten and left behind, so callers pass a
// path outside the folder of photographs.
std::string jpeg_bytes(const dlib::array2d<dlib::rgb_pixel>& image, int quality, const std::string& scratch)
{
    dlib::save_jpeg(image, scratch, quality);
    return read_bytes(scratch);
}

// Loads the pixels as they are stored: dlib doesn't apply an EXIF orientation, so a copy matches
// the upright photograph only if its pixels were really turned.
dlib::array2d<dlib::rgb_pixel> load_colour(const std::string& path)
{
    dlib::array2d<dlib::rgb_pixel> image;
    dlib::load_image(image, path);
    return image;
}

// Tests against the regions' boxes whatever `settings.shape` says, each widened by `grow` pixels
// on all sides. This leaves out a little more than an ellipse would, which suits a check of what
// lies clearly outside.
bool in_any_region(const std::vector<dlib::rectangle>& faces, const hiding_settings& settings, long x, long y,
                   long grow = 0)
{
    for (const dlib::rectangle& face : faces)
        if (region_contains(dlib::grow_rect(hiding_region(face, settings.size), grow), region_shape::box, x,
                            y))
            return true;
    return false;
}

// The mean squared difference between neighbouring pixels of a region: its high-frequency energy.
double high_frequency_energy(const dlib::array2d<dlib::rgb_pixel>& image, const dlib::rectangle& region,
                             region_shape shape = region_shape::ellipse)
{
    double total = 0;
    long count = 0;
    // Shrinking the image by one pixel keeps x + 1 and y + 1 inside it, even for a region that
    // reaches past the photograph's edge.
    const dlib::rectangle inside = region.intersect(dlib::shrink_rect(dlib::get_rect(image), 1));
    for (long y = inside.top(); y <= inside.bottom(); ++y)
        for (long x = inside.left(); x <= inside.right(); ++x)
            if (region_contains(region, shape, x, y) && region_contains(region, shape, x + 1, y + 1))
                for (const dlib::rgb_pixel& next : {image[y][x + 1], image[y + 1][x]})
                {
                    const double r = image[y][x].red - next.red, g = image[y][x].green - next.green,
                                 b = image[y][x].blue - next.blue;
                    // Squares are summed over the three channels and divided by pairs, not by
                    // channels: neighbours that differ by 10 in red, green and blue contribute
                    // 300.
                    total += r * r + g * g + b * b;
                    ++count;
                }
    // A region without pairs gives 0. Callers ask for strictly less than a fraction of the
    // original's energy, so an empty region fails their check instead of passing it.
    return count ? total / count : 0;
}

// Pairs of neighbouring pixels of a region, both inside one block of `side` pixels aligned on the
// region's top left corner, that differ: none in a pixelated region. Pixels in the regions `later`
// (of faces pixelated after this one) are left out.
long differing_within_blocks(const dlib::array2d<dlib::rgb_pixel>& image, const dlib::rectangle& region,
                             region_shape shape, long side, const std::vector<dlib::rectangle>& later)
{
    long differing = 0;
    const dlib::rectangle inside = region.intersect(dlib::shrink_rect(dlib::get_rect(image), 1));
    for (long y = inside.top(); y <= inside.bottom(); ++y)
        for (long x = inside.left(); x <= inside.right(); ++x)
        {
            // Regions can overlap, and a face pixelated later lays its own blocks over those of
            // this one. A pixel is skipped when it or its right or lower neighbour was
            // overwritten, as the pair would then mix two grids.
            const auto overwritten = [&](long px, long py)
            {
                return std::any_of(later.begin(), later.end(),
                                   [&](const dlib::rectangle& other)
                                   { return region_contains(other, shape, px, py); });
            };
            if (!region_contains(region, shape, x, y) || overwritten(x, y) || overwritten(x + 1, y) ||
                overwritten(x, y + 1))
                continue;
            // Pairs that straddle two blocks may differ and are not compared. With left 100 and
            // side 8, x = 107 gives 108 - 100 = 8, a multiple of 8, so 107 and 108 are skipped
            // while 106 and 107 must be equal. `side` must not be 0.
            if ((x + 1 - region.left()) % side != 0 && region_contains(region, shape, x + 1, y))
                differing += image[y][x] != image[y][x + 1];
            if ((y + 1 - region.top()) % side != 0 && region_contains(region, shape, x, y + 1))
                differing += image[y][x] != image[y + 1][x];
        }
    return differing;
}

// Gives each test its own scratch folder with models and photographs, so copies and journals of
// one test can't affect another.
class face_copies : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directory(scratch.file("models"));
        write_frontal_bank(scratch.file("models"));
        fs::create_directory(scratch.file("photos"));
        upright = load_colour(example_photo);
    }
    // Puts the fixture's models before the given options. Relative names such as "blurred" in the
    // arguments end up under the scratch folder, where the tests look for them.
    program_result detect(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"--models", scratch.file("models")});
        return run_facefind_detect(args, scratch.path());
    }
    // The photograph stored on its side with a camera's EXIF and a thumbnail of its faces.
    std::string write_camera_jpeg(int quality) const
    {
        // The thumbnail is a quarter of the photograph's size each way, which keeps it small
        // enough for the APP1 segment while it still shows the faces unhidden.
        dlib::array2d<dlib::rgb_pixel> thumbnail(upright.nr() / 4, upright.nc() / 4);
        dlib::resize_image(upright, thumbnail);
        const std::string jpeg =
            jpeg_bytes(stored_pixels(upright, on_its_side), quality, scratch.file("plain.jpg"));
        const std::string path = scratch.file("photos/camera.jpg");
        write_bytes(
            path, with_segment(jpeg, camera_exif_segment(on_its_side,
                                                         jpeg_bytes(thumbnail, 80, scratch.file("t.jpg")))));
        return path;
    }

    temp_folder scratch;
    dlib::array2d<dlib::rgb_pixel> upright;
};

// A blurred copy of a phone's JPEG: upright, the faces' regions blurred, the rest within JPEG's
// re-encoding error, and none of the camera's metadata: no GPS, no serial number, no thumbnail.
TEST_F(face_copies, blurred_jpeg_is_upright_hidden_and_keeps_no_metadata_unless_asked)
{
    const std::string photo = write_camera_jpeg(85);
    // FF D8 starts a JPEG image, and JPEG's coded data never holds that pair, so counting it
    // counts images: one for the photograph, one for the thumbnail.
    ASSERT_EQ(occurrences(file_of(photo), "\xFF\xD8"), 2u) << "the fixture holds its thumbnail";
    ASSERT_NE(file_of(photo).find(serial_number), std::string::npos);

    struct row
    {
        std::vector<std::string> flags;
        bool keeps_metadata;
    };
    for (const row& r : std::vector<row>{{{}, false}, {{"--keep-metadata"}, true}})
    {
        SCOPED_TRACE(r.keeps_metadata ? "--keep-metadata" : "default");
        // Clears the previous row's output, so the copy examined below can only come from this
        // run.
        fs::remove_all(scratch.file("blurred"));
        std::vector<std::string> args = {"--blur", "blurred", photo};
        args.insert(args.end(), r.flags.begin(), r.flags.end());
        const program_result run = detect(args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<dlib::rectangle> faces;
        // The lines give stored coordinates but the copy is upright, so the rectangles are turned
        // first. The height is passed before the width because the stored photograph is as wide as
        // the upright one is high.
        for (const dlib::rectangle& stored : faces_of(run.out))
            faces.push_back(upright_rectangle(stored, on_its_side, upright.nr(), upright.nc()));
        ASSERT_GE(faces.size(), 4u) << run.out;

        const std::string copy_path = scratch.file("blurred/camera.jpg");
        const std::string copy = file_of(copy_path);
        // One image is expected in both rows: even --keep-metadata must drop the thumbnail, since
        // it would show the faces that the copy hides.
        EXPECT_EQ(occurrences(copy, "\xFF\xD8"), 1u) << "the thumbnail went with the copy";
        EXPECT_EQ(copy.find(gps_datum) != std::string::npos, r.keeps_metadata);
        EXPECT_EQ(copy.find(serial_number) != std::string::npos, r.keeps_metadata);
        const photo_metadata kept = read_photo_metadata(reinterpret_cast<const unsigned char*>(copy.data()),
                                                        copy.size(), photo_format::jpeg);
        EXPECT_EQ(kept.exif.empty(), !r.keeps_metadata);
        // Kept EXIF must say 1 as well. The pixels are already upright, and a surviving 6 would
        // make viewers turn them a second time.
        EXPECT_EQ(read_exif_orientation(reinterpret_cast<const unsigned char*>(copy.data()), copy.size()),
                  1u);
        EXPECT_EQ(kept.jpeg_quality, 85) << "the original's quality";

        const dlib::array2d<dlib::rgb_pixel> shown = load_colour(copy_path);
        // The loops below index the photograph with the copy's coordinates, so a difference in
        // size has to end the test here.
        ASSERT_EQ(shown.nc(), upright.nc());
        ASSERT_EQ(shown.nr(), upright.nr());
        // Outside the regions (and the 8x8 blocks that straddle their edges): the pixels of the
        // photograph as a JPEG re-encoded at 85 keeps them, about 2 levels on average.
        double error = 0;
        long count = 0;
        for (long y = 0; y < shown.nr(); ++y)
            for (long x = 0; x < shown.nc(); ++x)
                if (!in_any_region(faces, {}, x, y, 16))
                {
                    error += std::abs(shown[y][x].red - upright[y][x].red) +
                             std::abs(shown[y][x].green - upright[y][x].green) +
                             std::abs(shown[y][x].blue - upright[y][x].blue);
                    // Three per pixel makes the result a mean per channel: differences of 3, 2 and
                    // 1 average 2. If the regions covered the whole picture, 0 / 0 would give NaN,
                    // which fails the comparison below.
                    count += 3;
                }
        EXPECT_LT(error / count, 4.0);
        for (const dlib::rectangle& face : faces)
        {
            const dlib::rectangle region = hiding_region(face, default_region_size);
            // The bound is relative to the same region of the photograph: an energy of 500 there
            // allows less than 100 here. The PNG test, free of JPEG error, demands less than a
            // tenth.
            EXPECT_LT(high_frequency_energy(shown, region), 0.2 * high_frequency_energy(upright, region));
        }
    }
}

// A PNG photograph hidden in each style: outside the regions every pixel is the photograph's; the
// cover is the fill; blurred and pixelated regions have lost their detail.
TEST_F(face_copies, each_style_of_a_png_changes_the_regions_and_nothing_else)
{
    dlib::save_png(upright, scratch.file("photos/party.png"));
    struct row
    {
        const char* option;
        hiding_style style;
    };
    for (const row& r : std::vector<row>{{"--blur", hiding_style::blur},
                                         {"--pixelate", hiding_style::pixelate},
                                         {"--cover", hiding_style::cover}})
        for (const char* shape : {"ellipse", "box"})
        {
            SCOPED_TRACE(std::string(r.option) + " " + shape);
            fs::remove_all(scratch.file("copies"));
            const program_result run = detect({r.option, "copies", "--hide-shape", shape, "--fill", "#10C020",
                                               scratch.file("photos/party.png")});
            ASSERT_EQ(run.status, 0) << run.err;
            const std::vector<dlib::rectangle> faces = faces_of(run.out);
            ASSERT_GE(faces.size(), 4u);
            // Size and strength keep their defaults because the command line sets neither; only
            // style and shape follow the row.
            hiding_settings settings;
            settings.style = r.style;
            settings.shape = std::string(shape) == "box" ? region_shape::box : region_shape::ellipse;
            const dlib::array2d<dlib::rgb_pixel> shown = load_colour(scratch.file("copies/party.png"));
            long outside_changed = 0, cover_wrong = 0;
            for (long y = 0; y < shown.nr(); ++y)
                for (long x = 0; x < shown.nc(); ++x)
                {
                    // A pixel counts as inside if any face's region holds it, using the row's own
                    // shape. For an ellipse, the corners of its box must therefore be unchanged.
                    bool inside = false;
                    for (const dlib::rectangle& face : faces)
                        inside = inside ||
                                 region_contains(hiding_region(face, settings.size), settings.shape, x, y);
                    if (!inside)
                        outside_changed += shown[y][x] != upright[y][x];
                    else if (r.style == hiding_style::cover)
                        cover_wrong += shown[y][x] != dlib::rgb_pixel(0x10, 0xC0, 0x20);
                }
            EXPECT_EQ(outside_changed, 0);
            EXPECT_EQ(cover_wrong, 0);
            for (std::size_t n = 0; n < faces.size(); ++n)
            {
                const dlib::rectangle& face = faces[n];
                const dlib::rectangle region = hiding_region(face, settings.size);
                // Faces are hidden in the order of the lines, so for the second of four faces the
                // third and fourth are the later ones.
                std::vector<dlib::rectangle> later;
                for (std::size_t m = n + 1; m < faces.size(); ++m)
                    later.push_back(hiding_region(faces[m], settings.size));
                if (r.style == hiding_style::blur)
                    EXPECT_LT(high_frequency_energy(shown, region, settings.shape),
                              0.1 * high_frequency_energy(upright, region, settings.shape));
                if (r.style == hiding_style::pixelate)
                    EXPECT_EQ(differing_within_blocks(shown, region, settings.shape,
                                                      hiding_step_pixels(face.width(), settings.strength),
                                                      later),
                              0);
            }
        }
}

// Crops are the photograph's own pixels in the box and its margin, made square when asked, named
// in the order of the lines; the photograph's other faces are not hidden in them.
TEST_F(face_copies, crops_hold_the_photographs_pixels_in_the_order_of_the_lines)
{
    dlib::save_png(upright, scratch.file("photos/party.png"));
    for (const crop_settings settings : {crop_settings{0, false}, crop_settings{0.3, true}})
    {
        SCOPED_TRACE(settings.margin);
        fs::remove_all(scratch.file("crops"));
        std::vector<std::string> args = {"--crop", "crops", "--crop-margin", std::to_string(settings.margin),
                                         scratch.file("photos/party.png")};
        if (settings.square)
            args.push_back("--crop-square");
        const program_result run = detect(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<dlib::rectangle> faces = faces_of(run.out);
        ASSERT_GE(faces.size(), 4u);
        for (std::size_t n = 0; n < faces.size(); ++n)
        {
            // The expected area comes from crop_rectangle, so the checks below concern the file's
            // name, size and pixels rather than how the margin is computed.
            const dlib::rectangle area = crop_rectangle(faces[n], settings, upright.nc(), upright.nr());
            const dlib::array2d<dlib::rgb_pixel> crop =
                load_colour(scratch.file("crops/party.face" + std::to_string(n + 1) + ".png"));
            ASSERT_EQ(crop.nc(), area.width());
            ASSERT_EQ(crop.nr(), area.height());
            // A crop asked to be square may be otherwise only where it touches the photograph's
            // edge, since there are no pixels beyond it to fill the square.
            EXPECT_TRUE(!settings.square || area.width() == area.height() || area.left() == 0 ||
                        area.top() == 0 || area.right() == upright.nc() - 1 ||
                        area.bottom() == upright.nr() - 1);
            long differing = 0;
            for (long y = 0; y < crop.nr(); ++y)
                for (long x = 0; x < crop.nc(); ++x)
                    differing += crop[y][x] != upright[area.top() + y][area.left() + x];
            EXPECT_EQ(differing, 0) << "face " << n + 1;
        }
        // With four faces, party.face5.png must not exist: there are no more crops than lines.
        EXPECT_FALSE(
            fs::exists(scratch.file("crops/party.face" + std::to_string(faces.size() + 1) + ".png")));
    }
}

// The faces left out of the lines by --min-size are hidden only with --hide-all.
TEST_F(face_copies, faces_filtered_out_are_hidden_only_with_hide_all)
{
    dlib::save_png(upright, scratch.file("photos/party.png"));
    const program_result all = detect({scratch.file("photos/party.png")});
    const std::vector<dlib::rectangle> every_face = faces_of(all.out);
    const long min_size = 40;
    std::vector<dlib::rectangle> small;
    // A width equal to the minimum is kept: at 40, a face 39 pixels wide is left out and one 40
    // wide is not.
    for (const dlib::rectangle& face : every_face)
        if (face.width() < min_size)
            small.push_back(face);
    // Without a small face the loop over them below would check nothing and the test would pass
    // emptily.
    ASSERT_FALSE(small.empty()) << all.out;
    for (const bool hide_all : {false, true})
    {
        SCOPED_TRACE(hide_all);
        fs::remove_all(scratch.file("covered"));
        std::vector<std::string> args = {"--cover", "covered", "--min-size", std::to_string(min_size),
                                         scratch.file("photos/party.png")};
        if (hide_all)
            args.push_back("--hide-all");
        const program_result run = detect(args);
        ASSERT_EQ(run.status, 0) << run.err;
        // The same count is expected in both runs: --hide-all changes what is covered, not which
        // faces are printed.
        EXPECT_EQ(faces_of(run.out).size(), every_face.size() - small.size());
        const dlib::array2d<dlib::rgb_pixel> shown = load_colour(scratch.file("covered/party.png"));
        for (const dlib::rectangle& face : small)
        {
            const dlib::point centre = dlib::center(face);
            // Black is the cover's colour when no --fill is given. The check without --hide-all
            // relies on the small faces' centres not being pure black in the photograph and not
            // lying under a larger face's region.
            EXPECT_EQ(shown[centre.y()][centre.x()] == dlib::rgb_pixel(0, 0, 0), hide_all);
        }
    }
}

// A copy is never written over the photograph, and a run resumed from its journal leaves the copies
// it had written alone.
TEST_F(face_copies, never_over_the_photograph_and_left_alone_on_resume)
{
    dlib::save_png(upright, scratch.file("photos/party.png"));
    const std::string original = file_of(scratch.file("photos/party.png"));
    // Naming the photograph's own folder as the output makes the copy's path equal to the
    // photograph's, which must fail with status 1 and leave its bytes intact.
    const program_result over = detect({"--blur", "photos", scratch.file("photos/party.png")});
    EXPECT_EQ(over.status, 1);
    EXPECT_NE(over.err.find("it is the photograph itself"), std::string::npos) << over.err;
    EXPECT_EQ(file_of(scratch.file("photos/party.png")), original);

    const std::vector<std::string> args = {"--blur", "blurred", "--journal", "run.journal", "photos"};
    ASSERT_EQ(detect(args).status, 0);
    struct stat first;
    ASSERT_EQ(::stat(scratch.file("blurred/party.png").c_str(), &first), 0);
    const program_result again = detect(args);
    ASSERT_EQ(again.status, 0) << again.err;
    struct stat second;
    ASSERT_EQ(::stat(scratch.file("blurred/party.png").c_str(), &second), 0);
    // Replacing the file by a new one would change its inode, and rewriting it in place would
    // change its modification time, so both are compared, down to nanoseconds.
    EXPECT_EQ(first.st_ino, second.st_ino);
    EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);
    EXPECT_EQ(first.st_mtim.tv_sec, second.st_mtim.tv_sec);
    // Other copy settings are another run: the journal is refused, nothing rewritten.
    EXPECT_EQ(detect({"--pixelate", "blurred", "--journal", "run.journal", "photos"}).status, 2);
}
// Copy options that cannot work together, or with values out of range, are bad usage: nothing is
// searched or written.
TEST_F(face_copies, wrong_copy_options_are_refused_before_anything_is_written)
{
    const struct
    {
        std::vector<std::string> args;
        // Looked for as a part of the error output. For values out of range it is only the
        // option's name, so the rest of that message can change freely.
        const char* said;
    } cases[] = {
        {{"--blur", "a", "--pixelate", "b"}, "only one of --blur, --pixelate and --cover may be given"},
        {{"--quality", "80"}, "--quality needs --blur, --pixelate, --cover or --crop"},
        {{"--keep-metadata", "--draw", "d"}, "--keep-metadata needs --blur, --pixelate, --cover or --crop"},
        {{"--crop", "c", "--hide-all"}, "--hide-all needs --blur, --pixelate or --cover"},
        {{"--blur", "b", "--crop-square"}, "--crop-square needs --crop"},
        {{"--cover", "c", "--fill", "red"},
         "--fill must be a colour written #RRGGBB in hexadecimal, not 'red'"},
        {{"--cover", "c", "--fill", "#12345"}, "--fill must be a colour written #RRGGBB"},
        {{"--blur", "b", "--hide-shape", "star"}, "--hide-shape must be box or ellipse, not 'star'"},
        {{"--blur", "b", "--hide-strength", "0"}, "--hide-strength"},
        {{"--blur", "b", "--hide-size", "20"}, "--hide-size"},
        {{"--blur", "b", "--quality", "101"}, "--quality"},
        {{"--crop", "c", "--crop-margin", "-1"}, "--crop-margin"},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> args = c.args;
        // A valid photograph is added so that the options are the only reason for the refusal.
        args.push_back(example_photo);
        const program_result run = detect(args);
        EXPECT_EQ(run.status, 2) << c.said;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.said;
    }
    // These are the output folders named in the cases, checked once after all the runs, so a
    // folder made by any of them is noticed.
    for (const char* folder : {"a", "b", "c", "d"})
        EXPECT_FALSE(fs::exists(scratch.file(folder))) << folder;
}
} // namespace
