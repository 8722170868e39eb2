// The parts of facefind detect where a fault would not show in a normal run: reading photograph
// headers of damaged files, the memory budget's waiting, picture names, JSON escaping.

#include "tests/fixtures/detector_files.h"
#include "tests/fixtures/file_bytes.h"
#include "tools/detect/face_pictures.h"
#include "tools/detect/memory_budget.h"
#include "engine/photo_header.h"
#include "tools/detect/result_lines.h"

#include <dlib/image_io.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
const std::string jpeg_photo = std::string(FF_DLIB_FACES) + "/2008_002470.jpg";

struct header_case
{
    const char* what;
    std::string file;
    const char* error; // empty: the header is read
};

TEST(photo_header, reads_sizes_and_rejects_damaged_files)
{
    temp_folder scratch;
    dlib::array2d<dlib::rgb_pixel> colour;
    dlib::load_image(colour, jpeg_photo);
    const std::string jpeg = read_bytes(jpeg_photo);
    dlib::save_png(colour, scratch.file("photo.png"));
    // Bytes behind the end marker must not be taken for a missing end.
    write_bytes(scratch.file("trailing.jpg"), jpeg + "camera maker's notes after the end marker");
    write_bytes(scratch.file("cut_in_data.jpg"), jpeg.substr(0, jpeg.size() * 3 / 4));
    // The end marker is the last two bytes, so this file lacks nothing else.
    write_bytes(scratch.file("cut_before_end.jpg"), jpeg.substr(0, jpeg.size() - 2));
    write_bytes(scratch.file("cut_in_header.jpg"), jpeg.substr(0, 300));
    write_bytes(scratch.file("text.jpg"), "hello");
    write_bytes(scratch.file("empty.png"), "");
    // Twenty bytes are the 8-byte signature, the chunk's length and type at 4 each, and the width;
    // the height is gone.
    write_bytes(scratch.file("cut.png"), read_bytes(scratch.file("photo.png")).substr(0, 20));
    // ImageMagick's convert is optional here. Without it the progressive row reads the baseline
    // photograph again, so the table keeps its shape.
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
        {"text named .jpg", scratch.file("text.jpg"), "not a JPEG, PNG, BMP, GIF or WebP file"},
        {"empty file", scratch.file("empty.png"), "not a JPEG, PNG, BMP, GIF or WebP file"},
        {"PNG cut in its header", scratch.file("cut.png"), "truncated PNG"},
    };
    for (const header_case& c : cases)
    {
        try
        {
            const photo_header header = read_photo_header(c.file);
            // Reaching this line means no error was thrown, so a row that names one fails here.
            EXPECT_STREQ(c.error, "") << c.what;
            EXPECT_EQ(header.width, colour.nc()) << c.what;
            EXPECT_EQ(header.height, colour.nr()) << c.what;
            EXPECT_EQ(header.bytes_per_pixel, 3u) << c.what;
        }
        catch (const photo_error& e)
        {
            // Searching for an empty text succeeds in any message, so a row that expects no error
            // needs this separate check.
            EXPECT_NE(std::string(c.error), "") << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

TEST(memory_budget, a_reservation_waits_for_memory_given_back_and_cancel_ends_the_wait)
{
    memory_budget budget(100);
    ASSERT_TRUE(budget.reserve(60));
    // -1 means that reserve has not returned, 0 that it was refused and 1 that it was granted.
    std::atomic<int> granted{-1};
    std::thread second([&] { granted = budget.reserve(50) ? 1 : 0; });
    // Gives the second thread time to reach its wait; a reservation granted too early would show
    // as 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(granted.load(), -1) << "60 + 50 bytes were held in a budget of 100";
    budget.release(60);
    second.join();
    EXPECT_EQ(granted.load(), 1);

    // The second thread still holds 50 bytes, and 50 + 80 exceeds 100, so this cannot be granted.
    // It must return false whether cancel comes before the wait or during it.
    std::thread third([&] { granted = budget.reserve(80) ? 1 : 0; });
    budget.cancel();
    third.join();
    EXPECT_EQ(granted.load(), 0);
    // More than the whole budget could never be granted, so it throws instead of waiting for ever.
    EXPECT_THROW(budget.reserve(101), std::invalid_argument);
}

TEST(memory_budget, the_estimate_grows_with_the_largest_scale_searched)
{
    const photo_header twelve_megapixels{photo_format::jpeg, 4000, 3000, 3};
    const std::uint64_t x1 = batch_search_bytes(twelve_megapixels, {false, false}, false);
    const std::uint64_t x2 = batch_search_bytes(twelve_megapixels, {true, false}, false);
    const std::uint64_t x4 = batch_search_bytes(twelve_megapixels, {true, true}, false);
    // Going from x2 to x4 quadruples the pixels. The factors of 3 and 1.5 are lower bounds that
    // leave room for memory which does not grow with the scale.
    EXPECT_GT(x4, 3 * x2);
    EXPECT_GT(x2, 3 * x1 / 2);
    // An x4 search holds at least its 8-bit working image of 16 times the pixels.
    EXPECT_GT(x4, 16ull * 4000 * 3000);
}

// Names are given out in order, and each must avoid those already taken. The second and third
// face.jpg become face-2.jpg and face-3.jpg, so the photograph really called face-2.jpg has to
// become face-2-2.jpg. An extension that is no picture format gets .jpg added, while .PNG keeps
// its capitals.
TEST(picture_names, keep_the_photographs_names_unique_within_a_run)
{
    const std::vector<std::string> photos = {"a/face.jpg", "b/face.jpg",    "c/face.jpg",
                                             "face-2.jpg", "raw/IMG_1.DAT", "x.PNG"};
    const std::vector<std::string> expected = {"face.jpg",     "face-2.jpg",    "face-3.jpg",
                                               "face-2-2.jpg", "IMG_1.DAT.jpg", "x.PNG"};
    EXPECT_EQ(picture_names(photos), expected);
}

TEST(result_lines, tab_separated_and_json_lines)
{
    // Both edges count: 10 to 109 is a width of 100, and -3 to 40 is 44. Negative corners are
    // printed as they are, not clipped to the picture.
    const face_list faces = {dlib::rectangle(10, 20, 109, 139), dlib::rectangle(-3, -5, 40, 50)};
    EXPECT_EQ(face_lines("p/a.jpg", faces, line_format::tsv),
              "p/a.jpg\t10\t20\t100\t120\np/a.jpg\t-3\t-5\t44\t56\n");
    EXPECT_EQ(face_lines("say \"hi\"\\\t\x01.jpg", {faces[0]}, line_format::json),
              "{\"path\":\"say "
              "\\\"hi\\\"\\\\\\t\\u0001.jpg\",\"left\":10,\"top\":20,\"width\":100,\"height\":120}\n");
    // No faces means no face line, whereas the count line below still reports 0.
    EXPECT_EQ(face_lines("p/a.jpg", {}, line_format::tsv), "");
    EXPECT_EQ(count_line("p/a.jpg", 2, line_format::tsv), "p/a.jpg\t2\n");
    EXPECT_EQ(count_line("p/a.jpg", 0, line_format::json), "{\"path\":\"p/a.jpg\",\"faces\":0}\n");
}
} // namespace
