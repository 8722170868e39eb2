/*
 * Builds detector banks from files written to a temporary folder, runs searches on photographs,
 * and checks the faces, the stored lists, the errors and the cancelling. Faces are compared
 * exactly and in order, so a change in rounding or ordering fails a test just as a lost face does.
 * A search enlarges the image it is given, so a photograph is loaded or copied afresh before each
 * search whose faces are compared. The flag pairs are written in the order find_small,
 * find_very_small, and the bank and the search each take their own pair.
 */
#include "engine/detector_bank.h"
#include "engine/evaluate_group.h"
#include "engine/face_search.h"
#include "tests/engine/photographs.h"
#include "tests/fixtures/detector_files.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms/interpolation.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace facefinder;

namespace
{
// The order is the read order when the small group is asked for. The first test writes a prefix of
// this list, so reordering it changes which file is missing first.
const char* const bank_files[] = {"faces_small.dat", "faces_left_small.dat", "faces_right.dat",
                                  "faces_large.dat", "faces_left.dat"};

// Same weights, so the same detector.
bool same_detector(const detector& a, const detector& b)
{
    // Checked first, so that the loop below never asks b for a part it lacks.
    if (a.num_detectors() != b.num_detectors())
        return false;
    for (unsigned long i = 0; i < a.num_detectors(); ++i)
        if (a.get_w(i) != b.get_w(i))
            return false;
    return true;
}

// Gives the message of the exception the constructor throws, or an empty string when the bank is
// built. The expected messages are never empty, so an unexpected success fails the comparison.
std::string construction_error(const std::string& folder, bool small, bool very_small)
{
    try
    {
        detector_bank bank(folder, {small, very_small});
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "";
}

bool same_faces(const found_faces& a, const found_faces& b)
{
    if (a.size() != b.size())
        return false;
    // Faces are matched by position and floats by plain equality, so the same faces in another
    // order count as different.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].rect != b[i].rect || a[i].weight_index != b[i].weight_index ||
            a[i].confidence != b[i].confidence || a[i].scale != b[i].scale)
            return false;
    return true;
}

// The x1 detections as faces found at x1.
found_faces x1_faces(const detection_list& dets)
{
    found_faces faces;
    for (const dlib::rect_detection& d : dets)
        faces.push_back({d.rect, d.detection_confidence, d.weight_index, search_scale::x1});
    return faces;
}

// Loads its own copy of the photograph because the search resizes its image. Having no shared
// mutable state of its own, it can also be run from several threads.
search_result search_example(const detector_bank& bank, const std::string& name, search_scales scales)
{
    dlib::array2d<unsigned char> gray = load_gray(name);
    return search_faces(bank, gray, scales);
}

const search_scales all_flag_cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
} // namespace

// Files are read in a fixed order, so the first missing one in that order is the one reported.
TEST(detector_bank, reports_the_first_missing_file_in_read_order)
{
    struct order_case
    {
        bool small;
        int present; // how many of the files, in read order, exist
        const char* reported;
    };
    // With {true, 3} the first three files exist, so faces_large.dat is the first one missing.
    // With {false, 0} faces_small.dat is missing too, but it is not read without the small group,
    // so faces_large.dat is reported.
    const order_case cases[] = {
        {true, 0, "faces_small.dat"}, {true, 1, "faces_left_small.dat"}, {true, 2, "faces_right.dat"},
        {true, 3, "faces_large.dat"}, {true, 4, "faces_left.dat"},       {false, 0, "faces_large.dat"},
    };
    for (const order_case& c : cases)
    {
        // A new folder for each case, so that files written for an earlier case cannot hide a
        // missing one.
        temp_folder folder;
        // Only the presence of a file matters here, so all of them get the same part.
        for (int i = 0; i < c.present; ++i)
            write_detector_file(folder.path(), bank_files[i], frontal_part(0));
        EXPECT_EQ("Unable to open " + folder.file(c.reported) + " for reading.",
                  construction_error(folder.path(), c.small, false))
            << "small " << c.small << ", " << c.present << " present";
    }
}

TEST(detector_bank, groups_hold_the_files_at_their_positions)
{
    temp_folder folder;
    write_frontal_bank(folder.path());
    const detector frontal = dlib::get_frontal_face_detector();
    EXPECT_TRUE(same_detector(frontal, builtin_frontal_detector()));
    for (const search_scales& c : all_flag_cases)
    {
        const detector_bank bank(folder.path(), c);
        const detector_group& base = bank.base_group();
        // An ASSERT, since indexing a shorter group below would read past its end.
        ASSERT_EQ(4u, base.size());
        // Position 0 is the whole built-in detector, which comes from no file; the files follow
        // from position 1.
        EXPECT_TRUE(same_detector(frontal, base[0]));
        EXPECT_TRUE(same_detector(frontal_part(1), base[1])); // faces_large
        EXPECT_TRUE(same_detector(frontal_part(2), base[2])); // faces_left
        EXPECT_TRUE(same_detector(frontal_part(3), base[3])); // faces_right

        ASSERT_EQ(c.find_small ? 4u : 0u, bank.small_group().size());
        if (c.find_small)
        {
            const detector_group& small = bank.small_group();
            EXPECT_TRUE(same_detector(frontal, small[0]));
            EXPECT_TRUE(same_detector(frontal_part(4), small[1])); // faces_small
            EXPECT_TRUE(same_detector(frontal_part(0), small[2])); // faces_left_small
            // The same file also stands at position 3 of the base group, so it is needed whatever
            // the flags are.
            EXPECT_TRUE(same_detector(frontal_part(3), small[3])); // faces_right
        }
        ASSERT_EQ(c.find_very_small ? 1u : 0u, bank.very_small_group().size());
        if (c.find_very_small)
        {
            EXPECT_TRUE(same_detector(frontal, bank.very_small_group()[0]));
        }
    }
}

// The whole search on a real photograph, for every combination of the flags: the scale the
// working image ends at, the stored lists, and the faces equal to their recomposition.
TEST(search_faces, searches_the_asked_scales_and_composes_the_stored_lists)
{
    temp_folder folder;
    write_frontal_bank(folder.path());
    // Built for both extra scales, so the cases also show that a bank may hold more than a search
    // asks for.
    const detector_bank bank(folder.path(), {true, true});
    const auto loaded = load_gray("2008_002470.jpg");
    for (const search_scales& c : all_flag_cases)
    {
        SCOPED_TRACE(std::to_string(c.find_small) + std::to_string(c.find_very_small));
        dlib::array2d<unsigned char> gray;
        dlib::assign_image(gray, loaded);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const search_result result = search_faces(bank, gray, c);
        EXPECT_EQ("", testing::internal::GetCapturedStdout()); // the engine writes nothing
        EXPECT_EQ("", testing::internal::GetCapturedStderr());

        dlib::array2d<unsigned char> scaled;
        dlib::assign_image(scaled, loaded);
        // Doubles no time for no flags, once for find_small alone (s = 1), and twice whenever
        // find_very_small is set (s = 1, 2), even if find_small is not.
        for (int s = 1; s < (c.find_very_small ? 4 : c.find_small ? 2 : 1); s *= 2)
            dlib::pyramid_up(scaled);
        EXPECT_EQ(scaled.nr(), gray.nr());
        EXPECT_EQ(scaled.nc(), gray.nc());

        EXPECT_TRUE(same_faces(compose_faces(result.per_scale, c), result.faces));
        EXPECT_GE(result.base_passed_filter, result.per_scale.base.size());
        EXPECT_EQ(c.find_small, !result.per_scale.small.empty()); // the six faces show at x2
        if (!c.find_small)
        {
            // Holds for {false, true} as well: asking for x4 alone must not count anything at x2.
            EXPECT_EQ(0u, result.small_passed_filter);
        }
        EXPECT_EQ(c.find_very_small, !result.per_scale.very_small.empty());
        if (c.find_small)
        {
            EXPECT_GE(result.faces.size(), 6u);
        }
    }
}

TEST(compose_faces, only_the_chosen_scales)
{
    temp_folder folder;
    write_frontal_bank(folder.path());
    const detector_bank bank(folder.path(), {true, true});
    const search_result result = search_example(bank, "2008_002470.jpg", {true, true});

    EXPECT_TRUE(same_faces(x1_faces(result.per_scale.base), compose_faces(result.per_scale, {false, false})));
    const found_faces with_small = compose_faces(result.per_scale, {true, false});
    // Strictly more, so that the loop below has at least one face to check. It starts at
    // base.size() because the x1 faces come first.
    EXPECT_GT(with_small.size(), result.per_scale.base.size());
    // The faces x2 adds are its own, brought to x1 (every corner halved, truncated) and marked x2.
    for (size_t i = result.per_scale.base.size(); i < with_small.size(); ++i)
    {
        EXPECT_EQ(with_small[i].scale, search_scale::x2);
        // The rectangle has been changed, so the source is found by its confidence, which
        // composing leaves as it was.
        const auto from = std::find_if(result.per_scale.small.begin(), result.per_scale.small.end(),
                                       [&](const dlib::rect_detection& d)
                                       { return d.detection_confidence == with_small[i].confidence; });
        ASSERT_NE(from, result.per_scale.small.end());
        // Integer division drops the fraction towards zero: a left edge of 101 becomes 50, and one
        // of -3 becomes -1.
        EXPECT_EQ(with_small[i].rect, dlib::rectangle(from->rect.left() / 2, from->rect.top() / 2,
                                                      from->rect.right() / 2, from->rect.bottom() / 2));
    }
}

TEST(search_faces, refuses_a_scale_the_bank_was_not_built_for)
{
    temp_folder folder;
    write_frontal_bank(folder.path());
    const detector_bank bank(folder.path(), {false, false});
    dlib::array2d<unsigned char> gray = load_gray("2008_002470.jpg");
    // Asking for a scale without its detectors must throw rather than quietly return the x1 faces
    // alone.
    EXPECT_THROW(search_faces(bank, gray, {true, false}), std::invalid_argument);
    EXPECT_THROW(search_faces(bank, gray, {false, true}), std::invalid_argument);
}

// One bank serves searches on several threads at once, each giving what it gives alone.
TEST(search_faces, one_bank_shared_by_concurrent_searches)
{
    temp_folder folder;
    write_frontal_bank(folder.path());
    const detector_bank bank(folder.path(), {true, false});
    const std::vector<std::string> photos = {"2008_002470.jpg", "2008_001009.jpg", "2009_004587.jpg"};
    std::vector<search_result> alone;
    for (const std::string& photo : photos)
        alone.push_back(search_example(bank, photo, {true, false}));

    // Sized before the threads start, so each writes only its own element and the vector never
    // reallocates under them.
    std::vector<search_result> together(photos.size());
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it; what is captured by
    // reference outlives the threads, which are joined below.
    for (size_t i = 0; i < photos.size(); ++i)
        threads.emplace_back([&, i] { together[i] = search_example(bank, photos[i], {true, false}); });
    // Joining comes before the results are read, and a thread still joinable when destroyed would
    // end the program.
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < photos.size(); ++i)
        EXPECT_TRUE(same_faces(alone[i].faces, together[i].faces)) << photos[i];
}

// A cancel requested stops every kind of search before it finds anything; one not requested
// changes nothing.
TEST(search_faces, stops_when_cancelled_and_only_then)
{
    temp_folder folder;
    write_frontal_bank(folder.path());
    const detector_bank bank(folder.path(), {true, true});
    for (const search_scales& scales : all_flag_cases)
        for (const search_threads threads : {search_threads::team, search_threads::calling_thread})
        {
            // Made anew for each of the eight combinations, since a request is made on it further
            // down.
            search_cancel cancel;
            dlib::array2d<unsigned char> gray = load_gray("2008_002470.jpg");
            const search_result plain = search_faces(bank, gray, scales, threads);
            // Reloaded because the search above may have left the image at x2 or x4.
            gray = load_gray("2008_002470.jpg");
            EXPECT_TRUE(same_faces(plain.faces, search_faces(bank, gray, scales, threads, &cancel).faces));

            // Requested before the calls, so what is tested is a request already pending when a
            // search starts.
            cancel.request();
            gray = load_gray("2008_002470.jpg");
            EXPECT_THROW(search_faces(bank, gray, scales, threads, &cancel), search_cancelled)
                << scales.find_small << scales.find_very_small;
            // Starts with one element, so finding it empty afterwards shows that the call cleared
            // the list even though it threw.
            detection_list dets(1);
            EXPECT_THROW(
                evaluate_group(bank.base_group(), load_gray("2008_002470.jpg"), dets, 0, threads, &cancel),
                search_cancelled);
            EXPECT_TRUE(dets.empty());
        }
}
