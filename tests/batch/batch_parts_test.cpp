// The parts of a batch run where a fault would not show in a normal run: the memory budget's
// waiting and holds, the memory estimate, picture names, the result lines' escaping.

#include "batch/admission.h"
#include "batch/memory_budget.h"
#include "batch/photo_search.h"
#include "batch/photograph_picture.h"
#include "batch/result_lines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>

using namespace facefinder;

namespace
{
// One thread's hold waits on another's, later on cancel. The order is fixed by holds_waiting():
// nothing is given back or cancelled before the other thread has been seen to wait.
TEST(memory_budget, a_hold_waits_for_memory_given_back_by_a_hold_destroyed_and_cancel_ends_the_wait)
{
    memory_budget budget(100);
    std::optional<memory_hold> first = budget.hold(60);
    ASSERT_TRUE(first);
    // -1 while the other thread has no answer, 1 once its hold is granted, 0 once cancel has
    // refused it.
    std::atomic<int> granted{-1};
    std::thread second(
        [&]
        {
            const std::optional<memory_hold> held = budget.hold(50);
            granted = held ? 1 : 0;
        }); // its 50 bytes are given back here
    // Ends when the thread waits or when it was granted a hold. Without the second condition a
    // budget that granted 110 bytes of 100 could hang the test here and never reach the check
    // below.
    while (budget.holds_waiting() == 0 && granted.load() == -1)
        std::this_thread::yield();
    EXPECT_EQ(granted.load(), -1) << "60 + 50 bytes were held in a budget of 100";
    // The 60 bytes now belong to `moved`. If destroying the emptied hold gave them back as well,
    // held() would drop and the waiting 50 bytes would be granted too early.
    memory_hold moved = std::move(*first);
    first.reset(); // a hold moved from gives nothing back
    EXPECT_EQ(budget.held(), 60u);
    EXPECT_EQ(granted.load(), -1);
    // Assigning an empty hold gives the 60 bytes back, so the waiting 50 fit; join() would not
    // return otherwise.
    moved = memory_hold();
    second.join();
    EXPECT_EQ(granted.load(), 1);
    EXPECT_TRUE(budget.hold(100)) << "every byte was given back";

    // 90 of the 100 bytes stay held to the end of the test, so the 80 asked for next cannot be
    // granted and cancel alone ends that wait.
    const std::optional<memory_hold> most = budget.hold(90);
    std::thread third([&] { granted = budget.hold(80) ? 1 : 0; });
    // `granted` still holds the second thread's 1 and says nothing about the third, so the waiting
    // count is watched alone.
    while (budget.holds_waiting() == 0)
        std::this_thread::yield();
    budget.cancel();
    third.join();
    EXPECT_EQ(granted.load(), 0);
    // More than the whole budget could never be given, whatever comes back, so it is an error of
    // the caller and no wait.
    EXPECT_THROW(budget.hold(101), std::invalid_argument);
}

TEST(memory_budget, the_estimate_grows_with_the_largest_scale_searched)
{
    const photo_header twelve_megapixels{photo_format::jpeg, 4000, 3000, 3};
    // The two flags add the x2 and the x4 search.
    const std::uint64_t x1 = search_bytes(twelve_megapixels, {false, false});
    const std::uint64_t x2 = search_bytes(twelve_megapixels, {true, false});
    const std::uint64_t x4 = search_bytes(twelve_megapixels, {true, true});
    // With a fixed part F and a part P for the photograph's own area, x2 is F + 4P and x4 is F +
    // 16P. x4 > 3 x2 then holds while F is below 2P, so the fixed part may not swamp a photograph
    // of 12 megapixels.
    EXPECT_GT(x4, 3 * x2);
    EXPECT_GT(x2, 3 * x1 / 2);
    // Beyond its fixed part, the estimate follows the area of the largest image searched: 4 and 16
    // times the photograph's at x2 and x4, so x4 - x1 = 15 parts and x2 - x1 = 3 parts.
    EXPECT_EQ(x4 - x1, 5 * (x2 - x1));
    // An x4 search holds at least its 8-bit working image of 16 times the pixels.
    EXPECT_GT(x4, 16ull * 4000 * 3000);
    EXPECT_GE(search_bytes(twelve_megapixels, {false, false}, true), 6ull * 4000 * 3000)
        << "drawing holds the colour picture and the encoder's copy";

    // The limit is inclusive: one byte less than needed is refused, exactly x2 bytes are admitted
    // further down.
    const std::optional<too_large> refused = check_fits(twelve_megapixels, {true, false}, false, x2 - 1);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->needed_bytes, x2);
    EXPECT_EQ(describe(*refused).rfind(
                  "too large to search: the x2 search of its 4000x3000 pixels needs about ", 0),
              0u)
        << describe(*refused);
    EXPECT_FALSE(check_fits(twelve_megapixels, {true, false}, false, x2));

    // Beyond 2^64 bytes, as 2^31 x 2^31 pixels need at every scale: still too large.
    const photo_header largest_sides{photo_format::bmp, 2147483647, 2147483647, 3};
    for (const search_scales scales :
         {search_scales{false, false}, search_scales{true, false}, search_scales{true, true}})
    {
        // An estimate that wrapped round at 64 bits could come out small and be admitted. The text
        // expected names the most that 64 bits can count: 2^64 / 2^30 = 17179869184 GB.
        const std::optional<too_large> refusal = check_fits(largest_sides, scales, false, x4);
        ASSERT_TRUE(refusal);
        EXPECT_NE(describe(*refusal).find("pixels needs more than 17179869184.0 GB of memory"),
                  std::string::npos)
            << describe(*refusal);
    }
}

// 16320 x 12240 = 199756800 pixels is just within the default of 200.0 megapixels; 16384 x 16384 =
// 268435456 is over it, yet within 300 million.
TEST(pixel_limit, refuses_what_decodes_to_more_pixels_than_allowed_after_its_memory_fits)
{
    constexpr std::uint64_t any_memory = 1ull << 50;
    photo_header cropped_heic{photo_format::heic, 16, 16, 14};
    // Only 16 x 16 = 256 pixels are shown, but the limit goes by the 268435456 that have to be
    // decoded.
    cropped_heic.coded_pixels = 16384ull * 16384;
    const struct
    {
        const char* what;
        photo_header header;
        std::uint64_t allowed_bytes;
        std::uint64_t max_pixels;
        const char* refusal; // empty: admitted
    } cases[] = {
        {"a 200-megapixel phone's photograph",
         {photo_format::jpeg, 16320, 12240, 3},
         any_memory,
         default_max_pixels,
         ""},
        {"a WebP claiming 16384x16384",
         {photo_format::webp, 16384, 16384, 4},
         any_memory,
         default_max_pixels,
         "too large to search: its 16384x16384 pixels are 268.4 megapixels, more than the 200.0 megapixels "
         "allowed"},
        {"the same, with more pixels allowed",
         {photo_format::webp, 16384, 16384, 4},
         any_memory,
         300'000'000,
         ""},
        {"a HEIC whose crop shows 16x16 of 16384x16384", cropped_heic, any_memory, default_max_pixels,
         "too large to search: its 16x16 pixels are decoded from 268.4 megapixels, more than the 200.0 "
         "megapixels allowed"},
        {"too many pixels for the memory too: the memory says so",
         {photo_format::webp, 16384, 16384, 4},
         1ull << 30,
         default_max_pixels,
         "too large to search: the x2 search of its 16384x16384 pixels needs"},
    };
    for (const auto& c : cases)
    {
        const std::optional<too_large> refused =
            check_fits(c.header, {true, false}, false, c.allowed_bytes, c.max_pixels);
        EXPECT_EQ(refused.has_value(), *c.refusal != 0) << c.what;
        if (refused)
        {
            EXPECT_EQ(describe(*refused).rfind(c.refusal, 0), 0u) << c.what << ": " << describe(*refused);
        }
    }
    EXPECT_GT(search_bytes(cropped_heic, {false, false}), 16384ull * 16384)
        << "the memory of a cropped image's decoding is that of its coded pixels";
}

TEST(min_confidence, is_a_finite_number_of_at_least_0)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (const double valid : {0.0, 0.5, 1e6})
        EXPECT_TRUE(valid_min_confidence(valid)) << valid;
    // NaN compares false with every number, so a check written as `value < 0` alone would accept
    // it.
    for (const double invalid : {-1.0, -0.0001, inf, -inf, std::nan("")})
        EXPECT_FALSE(valid_min_confidence(invalid)) << invalid;
}

TEST(picture_names, keep_the_photographs_names_unique_within_a_run)
{
    // A picture is a JPEG, or a PNG for a PNG photograph, and its name says so.
    const std::vector<std::string> photos = {"a/face.jpg",    "b/face.jpg", "c/face.jpg", "face-2.jpg",
                                             "raw/IMG_1.DAT", "x.PNG",      "scan.bmp",   "phone/IMG_2.HEIC"};
    const std::vector<std::string> expected = {"face.jpg",     "face-2.jpg",    "face-3.jpg",
                                               "face-2-2.jpg", "IMG_1.DAT.jpg", "x.PNG",
                                               "scan.bmp.jpg", "IMG_2.HEIC.jpg"};
    // One namer serves the whole list because it has to remember the names it gave: the third
    // face.jpg becomes face-3.jpg, and the photograph really called face-2.jpg finds that name
    // taken and becomes face-2-2.jpg.
    picture_namer namer;
    std::vector<std::string> names;
    for (const std::string& photo : photos)
        names.push_back(namer.name_for(photo));
    EXPECT_EQ(names, expected);

    // Copies keep a WebP's name too, and are PNG where the photograph's format is not written.
    const std::vector<std::string> originals = {"a/face.webp", "b/face.webp", "x.PNG",
                                                "scan.bmp",    "IMG_2.HEIC",  "c.jpg"};
    const std::vector<std::string> copies = {"face.webp",    "face-2.webp",    "x.PNG",
                                             "scan.bmp.png", "IMG_2.HEIC.png", "c.jpg"};
    picture_namer copy_namer(picture_kind::copies);
    names.clear();
    for (const std::string& photo : originals)
        names.push_back(copy_namer.name_for(photo));
    EXPECT_EQ(names, copies);
}

TEST(result_lines, tab_separated_and_json_lines)
{
    // dlib's rectangles include their right and bottom edges: 109 - 10 + 1 = 100 wide and 139 - 20
    // + 1 = 120 high, and with negative corners 40 + 3 + 1 = 44 by 50 + 5 + 1 = 56.
    const found_faces faces = {{dlib::rectangle(10, 20, 109, 139), 0.75, 2, search_scale::x1},
                               {dlib::rectangle(-3, -5, 40, 50), 1.0 / 3, 0, search_scale::x4}};
    EXPECT_EQ(face_lines("p/a.jpg", faces, line_format::tsv),
              "p/a.jpg\t10\t20\t100\t120\np/a.jpg\t-3\t-5\t44\t56\n");
    EXPECT_EQ(face_lines("say \"hi\"\\\t\x01.jpg", {faces[0]}, line_format::json),
              "{\"path\":\"say "
              "\\\"hi\\\"\\\\\\t\\u0001.jpg\",\"left\":10,\"top\":20,\"width\":100,\"height\":120,"
              "\"confidence\":0.75,\"detector\":\"faces_left.dat x1\"}\n");
    EXPECT_EQ(face_lines("a.jpg", {faces[1]}, line_format::json),
              "{\"path\":\"a.jpg\",\"left\":-3,\"top\":-5,\"width\":44,\"height\":56,"
              "\"confidence\":0.3333333333333333,\"detector\":\"frontal x4\"}\n");
    // A photograph without faces has no face line but still gets a count line.
    EXPECT_EQ(face_lines("p/a.jpg", {}, line_format::tsv), "");
    EXPECT_EQ(count_line("p/a.jpg", 2, line_format::tsv), "p/a.jpg\t2\n");
    EXPECT_EQ(count_line("p/a.jpg", 0, line_format::json), "{\"path\":\"p/a.jpg\",\"faces\":0}\n");
}

// The backslash is escaped as well, otherwise a path holding a backslash and a t would be written
// like one holding a tab.
TEST(result_lines, a_path_that_would_break_a_tab_separated_line_is_escaped)
{
    struct path_case
    {
        std::string path, written;
    };
    // Each byte alone as well as together: a path holding one of them only must not pass as plain.
    for (const path_case& c : std::vector<path_case>{{"plain name.jpg", "plain name.jpg"},
                                                     {"a\tb\nc.jpg", "a\\tb\\nc.jpg"},
                                                     {"back\\slash\r.jpg", "back\\\\slash\\r.jpg"},
                                                     {"tab\t.jpg", "tab\\t.jpg"},
                                                     {"line\n.jpg", "line\\n.jpg"},
                                                     {"return\r.jpg", "return\\r.jpg"},
                                                     {"back\\slash.jpg", "back\\\\slash.jpg"},
                                                     {"é ü ☺.jpg", "é ü ☺.jpg"}})
    {
        EXPECT_EQ(tsv_path(c.path), c.written);
        const found_faces one = {{dlib::rectangle(1, 2, 3, 4), 0.5, 0, search_scale::x1}};
        EXPECT_EQ(face_lines(c.path, one, line_format::tsv), c.written + "\t1\t2\t3\t3\n");
        EXPECT_EQ(count_line(c.path, 7, line_format::tsv), c.written + "\t7\n");
    }
}
} // namespace
