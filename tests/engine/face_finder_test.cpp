/*
 * Builds face_finder objects over temporary folders of detector files and checks what is loaded,
 * what is printed, which image is searched and which faces come back. The construction tests go by
 * the error of a failed constructor or by the groups of a finished object. The search tests call
 * find_faces first and recompose_faces after it, which composes the detections of that search
 * again. Output streams are captured around the calls, as the printed text is part of what is
 * checked.
 */
#include "engine/face_finder.h"
#include "tests/engine/photographs.h"
#include "tests/fixtures/detector_files.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms/interpolation.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace
{
// The order is the read order when the small flag is set, and the test below relies on it: writing
// the first n entries makes entry n the first one missing.
const char* const bank_files[] = {"faces_small.dat", "faces_left_small.dat", "faces_right.dat",
                                  "faces_large.dat", "faces_left.dat"};

// Same weights, so the same detector.
bool same_detector(const detector& a, const detector& b)
{
    // The counts come first because the loop indexes both detectors by the count of `a`. Weights
    // are then compared exactly, with no tolerance; scanner settings and overlap testers are not
    // looked at.
    if (a.num_detectors() != b.num_detectors())
        return false;
    for (unsigned long i = 0; i < a.num_detectors(); ++i)
        if (a.get_w(i) != b.get_w(i))
            return false;
    return true;
}

std::string construction_error(const std::string& folder, bool small, bool very_small)
{
    try
    {
        // Built without a photograph, so no image error can come ahead of the one about a detector
        // file.
        face_finder finder(small, very_small, finder_settings{folder, true});
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "";
}

// Runs `f` with the working directory set to `folder`, restoring it afterwards.
template <typename F>
void in_folder(const std::string& folder, F f)
{
    // The working directory belongs to the whole process, so while `f` runs every relative name
    // resolves in `folder`, on other threads too.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    // Both ways out restore the directory. Without the handler a throwing `f` would leave the
    // later tests running in the temporary folder.
    try
    {
        f();
    }
    catch (...)
    {
        std::filesystem::current_path(previous);
        throw;
    }
    std::filesystem::current_path(previous);
}
}  // namespace

// Files are read in a fixed order, so the first missing one in that order is the one reported.
TEST(face_finder_construction, reports_the_first_missing_file_in_read_order)
{
    struct order_case
    {
        bool small;
        int present;  // how many of the files, in read order, exist
        const char* reported;
    };
    const order_case cases[] = {
        {true, 0, "faces_small.dat"},      {true, 1, "faces_left_small.dat"}, {true, 2, "faces_right.dat"},
        {true, 3, "faces_large.dat"},      {true, 4, "faces_left.dat"},       {false, 0, "faces_large.dat"},
    };
    for (const order_case& c : cases)
    {
        temp_folder folder;
        // With present = 2, faces_small.dat and faces_left_small.dat are written, so
        // faces_right.dat has to be reported. The contents play no part here, and each file gets
        // the same detector.
        for (int i = 0; i < c.present; ++i)
            write_detector_file(folder.path(), bank_files[i], frontal_part(0));
        EXPECT_EQ("Unable to open " + folder.file(c.reported) + " for reading.",
                  construction_error(folder.path(), c.small, false))
            << "small " << c.small << ", " << c.present << " present";
    }
}

TEST(face_finder_construction, groups_hold_the_files_at_their_positions)
{
    temp_folder folder;
    // The files of this bank hold different parts of the frontal detector, so two files swapped
    // between positions would show in the comparisons below.
    write_frontal_bank(folder.path());
    const detector frontal = dlib::get_frontal_face_detector();
    struct flags_case
    {
        bool small, very_small;
    };
    for (const flags_case& c : {flags_case{false, false}, {true, false}, {false, true}, {true, true}})
    {
        face_finder finder(c.small, c.very_small, finder_settings{folder.path(), true});
        const detector_group& base = finder.base_group();
        // ASSERT rather than EXPECT, because the indexing that follows needs the group to have
        // this size.
        ASSERT_EQ(4u, base.size());
        EXPECT_TRUE(same_detector(frontal, base[0]));
        EXPECT_TRUE(same_detector(frontal_part(1), base[1]));  // faces_large
        EXPECT_TRUE(same_detector(frontal_part(2), base[2]));  // faces_left
        EXPECT_TRUE(same_detector(frontal_part(3), base[3]));  // faces_right

        // A group whose flag is off must be empty, while the base group is the same for all four
        // combinations.
        ASSERT_EQ(c.small ? 4u : 0u, finder.small_group().size());
        if (c.small)
        {
            const detector_group& small = finder.small_group();
            EXPECT_TRUE(same_detector(frontal, small[0]));
            EXPECT_TRUE(same_detector(frontal_part(4), small[1]));  // faces_small
            EXPECT_TRUE(same_detector(frontal_part(0), small[2]));  // faces_left_small
            EXPECT_TRUE(same_detector(frontal_part(3), small[3]));  // faces_right
        }
        ASSERT_EQ(c.very_small ? 1u : 0u, finder.very_small_group().size());
        if (c.very_small)
        {
            EXPECT_TRUE(same_detector(frontal, finder.very_small_group()[0]));
        }
    }
}

TEST(face_finder_construction, bare_names_come_from_the_working_directory)
{
    temp_folder folder;
    write_detector_file(folder.path(), "faces_large.dat", frontal_part(1));
    write_detector_file(folder.path(), "faces_left.dat", frontal_part(2));
    write_detector_file(folder.path(), "faces_right.dat", frontal_part(3));
    in_folder(folder.path(), [] {
        // faces_small.dat and faces_left_small.dat are not needed without the small flag.
        EXPECT_NO_THROW(face_finder(false, true));
        // A relative name, so this removes the copy in the temporary folder, which is the working
        // directory here. The next construction then lacks a file it needs under any flags.
        std::remove("faces_large.dat");
        testing::internal::CaptureStderr();
        try
        {
            face_finder finder(example_photo("2008_002470.jpg"), false, false);
            ADD_FAILURE() << "built without faces_large.dat";
        }
        catch (const dlib::serialization_error& e)
        {
            EXPECT_STREQ("Unable to open faces_large.dat for reading.", e.what());
        }
        EXPECT_EQ("", testing::internal::GetCapturedStderr());  // the photograph was never touched
    });
}

TEST(face_finder_construction, missing_photograph_fails_after_the_load_line)
{
    temp_folder folder;
    write_frontal_bank(folder.path());
    const std::string missing = folder.file("no such photo.jpg");
    testing::internal::CaptureStderr();
    // The bank is complete, so construction gets as far as the photograph. The line is written
    // before the load is tried and therefore appears although the constructor throws; the space
    // before the newline belongs to the expected text.
    EXPECT_THROW(face_finder(missing, true, false, finder_settings{folder.path(), true}), dlib::image_load_error);
    EXPECT_EQ("Load filename = " + missing + " \n", testing::internal::GetCapturedStderr());
}

TEST(face_finder_construction, working_image_is_the_photograph_in_gray)
{
    temp_folder folder;
    write_frontal_bank(folder.path());
    // Until a search runs, the working image keeps the size of the photograph; find_faces is what
    // enlarges it.
    const auto expected = load_gray("2008_002470.jpg");
    testing::internal::CaptureStderr();
    face_finder finder(example_photo("2008_002470.jpg"), true, false, finder_settings{folder.path(), true});
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(expected.nr(), finder.working_image().nr());
    ASSERT_EQ(expected.nc(), finder.working_image().nc());
    EXPECT_TRUE(dlib::mat(expected) == dlib::mat(finder.working_image()));
}

// The whole search on a real photograph, for every combination of the flags: the two count lines,
// the scale the working image ends at, and recomposition with both flags giving what find_faces
// appended.
TEST(find_faces, searches_the_scales_of_its_flags_and_recomposes_the_same_faces)
{
    temp_folder folder;
    write_frontal_bank(folder.path());
    const std::string photo = example_photo("2008_002470.jpg");
    const auto loaded = load_gray("2008_002470.jpg");
    struct flags_case
    {
        bool small, very_small;
        long scale;
    };
    // The very small search ends at 4 with or without the small flag, since the image is doubled
    // twice on its way there.
    for (const flags_case& c : {flags_case{false, false, 1}, {true, false, 2}, {false, true, 4}, {true, true, 4}})
    {
        SCOPED_TRACE(std::to_string(c.small) + std::to_string(c.very_small));
        testing::internal::CaptureStderr();
        face_finder finder(photo, c.small, c.very_small, finder_settings{folder.path(), true});
        testing::internal::GetCapturedStderr();

        // A rectangle put in beforehand shows whether find_faces keeps what the list already
        // holds.
        face_list faces = {dlib::rectangle(1, 2, 3, 4)};
        testing::internal::CaptureStdout();
        finder.find_faces(faces);
        const std::string console = testing::internal::GetCapturedStdout();

        // Both lines are printed under all flags. Only the second count is captured, because it
        // has to be 0 when the small search is off.
        const std::regex two_lines("After first filter [0-9]+ faces detected \n"
                                   "After first filter ([0-9]+) faces detected \n");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(console, m, two_lines)) << console;
        if (!c.small)
        {
            EXPECT_EQ("0", m[1].str());
        }
        dlib::array2d<unsigned char> scaled;
        dlib::assign_image(scaled, loaded);
        // One doubling per step: scale 1 runs the loop zero times, 2 once and 4 twice.
        for (long s = 1; s < c.scale; s *= 2)
            dlib::pyramid_up(scaled);
        EXPECT_EQ(scaled.nr(), finder.working_image().nr());
        EXPECT_EQ(scaled.nc(), finder.working_image().nc());

        ASSERT_EQ(dlib::rectangle(1, 2, 3, 4), faces.front());  // only appended to
        face_list recomposed = {dlib::rectangle(1, 2, 3, 4)};
        // Both flags are passed whatever was searched: a scale that was skipped has no detections
        // and so adds nothing.
        finder.recompose_faces(recomposed, true, true);
        EXPECT_EQ(faces, recomposed);
        if (c.small)
        {
            // The 1u is the rectangle put in beforehand, so at least five faces must have been
            // found.
            EXPECT_GE(faces.size(), 1u + 5u);  // the six faces of this photograph show at x2
        }
        // `!=` works as an exclusive or: the list must be filled when the flag is on and empty
        // when it is off.
        EXPECT_TRUE(finder.very_small_detections().empty() != c.very_small);
    }
}

TEST(recompose_faces, only_the_chosen_scales)
{
    temp_folder folder;
    write_frontal_bank(folder.path());
    face_finder finder(example_photo("2008_002470.jpg"), true, true, finder_settings{folder.path(), false});
    face_list all;
    // One search fills the lists of all scales; the calls below only choose among them.
    finder.find_faces(all);

    face_list base_only;
    finder.recompose_faces(base_only, false, false);
    // At x1 the rectangles need no scaling, so the base detections must come back unchanged and in
    // their stored order.
    face_list expected;
    for (const auto& d : finder.base_detections())
        expected.push_back(d.rect);
    EXPECT_EQ(expected, base_only);

    face_list with_small;
    finder.recompose_faces(with_small, true, false);
    EXPECT_GT(with_small.size(), base_only.size());
}

TEST(find_faces, quiet_settings_write_nothing)
{
    temp_folder folder;
    write_frontal_bank(folder.path());
    // Capturing starts before construction, because the load line comes from the constructor and
    // the count lines from find_faces.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    face_finder finder(example_photo("2008_002470.jpg"), true, false, finder_settings{folder.path(), false});
    face_list faces;
    finder.find_faces(faces);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_FALSE(faces.empty());
}
