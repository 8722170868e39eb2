/*
 * Checks the face search that keeps its detections, so that the face list can be rebuilt for other
 * scales without searching again. The tests work in a temporary folder that is made the working
 * directory, because the detector files are opened by bare name. Construction loads the detectors,
 * prints the load line and decodes the photograph; find_faces then searches, enlarging the working
 * image as its flags ask, and recompose_faces builds a list from what was stored. Console output
 * is captured because its exact text and order are part of what is checked.
 */
#include "gui/recomposable_search.h"
#include "tests/engine/photographs.h"
#include "tests/fixtures/detector_files.h"

#include <dlib/image_transforms/interpolation.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

using namespace facefinder;

namespace
{
// Runs `f` with the working directory set to `folder`, restoring it afterwards.
template <typename F> void in_folder(const std::string& folder, F f)
{
    // The working directory belongs to the whole process, so it must be put back after an
    // exception too, or later tests would resolve relative names in the wrong folder. A failed
    // ASSERT inside `f` only returns from `f` and so takes the normal path below.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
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

// A folder holding the five detector files, made the working directory for `f`.
template <typename F> void with_frontal_bank(F f)
{
    // Lives in this scope so that it outlasts `f`, which still opens the detector files from it.
    temp_folder folder;
    write_frontal_bank(folder.path());
    in_folder(folder.path(), f);
}
} // namespace

TEST(face_finder_construction, bare_names_come_from_the_working_directory)
{
    temp_folder folder;
    write_detector_file(folder.path(), "faces_large.dat", frontal_part(1));
    write_detector_file(folder.path(), "faces_left.dat", frontal_part(2));
    write_detector_file(folder.path(), "faces_right.dat", frontal_part(3));
    in_folder(folder.path(),
              []
              {
                  // faces_small.dat and faces_left_small.dat are not needed without the small flag.
                  EXPECT_NO_THROW(recomposable_search(false, true));
                  // The bare name reaches the temporary folder's copy, since that is the working
                  // directory here.
                  std::remove("faces_large.dat");
                  testing::internal::CaptureStderr();
                  try
                  {
                      recomposable_search finder(photograph(example_photo("2008_002470.jpg")), false, false);
                      ADD_FAILURE() << "built without faces_large.dat";
                  }
                  catch (const dlib::serialization_error& e)
                  {
                      EXPECT_STREQ("Unable to open faces_large.dat for reading.", e.what());
                  }
                  EXPECT_EQ("", testing::internal::GetCapturedStderr()); // the photograph was never touched
              });
}

TEST(face_finder_construction, pixels_that_cannot_be_decoded_fail_after_the_load_line)
{
    with_frontal_bank(
        []
        {
            // A sound PNG header over image data that is no compressed stream.
            const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0,   0,  0,  13,  'I',
                                         'H',  'D', 'R', 0,   0,    0,    8,    0,    0,   0,  8,  8,   0,
                                         0,    0,   0,   0,   0,    0,    0,    0,    0,   0,  10, 'I', 'D',
                                         'A',  'T', 'n', 'o', 't',  ' ',  'z',  'l',  'i', 'b'};
            const photograph damaged("damaged.png",
                                     std::vector<unsigned char>(std::begin(png), std::end(png)));
            testing::internal::CaptureStderr();
            EXPECT_THROW(recomposable_search(damaged, true, false), photo_error);
            // The line comes out before decoding fails, and it carries the name passed along with
            // the bytes. With the test above this fixes the order: detector files, load line,
            // pixels.
            EXPECT_EQ("Load filename = damaged.png \n", testing::internal::GetCapturedStderr());
        });
}

TEST(face_finder_construction, working_image_is_the_photograph_in_gray)
{
    with_frontal_bank(
        []
        {
            const auto expected = load_gray("2008_002470.jpg");
            testing::internal::CaptureStderr();
            // The small flag is set, yet the image must still have its original size: enlarging it
            // is left to find_faces.
            recomposable_search finder(photograph(example_photo("2008_002470.jpg")), true, false);
            testing::internal::GetCapturedStderr();
            ASSERT_EQ(expected.nr(), finder.working_image().nr());
            ASSERT_EQ(expected.nc(), finder.working_image().nc());
            EXPECT_TRUE(dlib::mat(expected) == dlib::mat(finder.working_image()));
        });
}

// The whole search on a real photograph, for every combination of the flags: the two count lines,
// the scale the working image ends at, and recomposition with both flags giving what find_faces
// appended.
TEST(find_faces, searches_the_scales_of_its_flags_and_recomposes_the_same_faces)
{
    with_frontal_bank(
        []
        {
            const std::string photo = example_photo("2008_002470.jpg");
            const auto loaded = load_gray("2008_002470.jpg");
            struct flags_case
            {
                bool small, very_small;
                long scale;
            };
            // The largest scale asked for decides the final size: very_small alone still ends at
            // 4, although the faces at 2 are not searched.
            for (const flags_case& c :
                 {flags_case{false, false, 1}, {true, false, 2}, {false, true, 4}, {true, true, 4}})
            {
                SCOPED_TRACE(std::to_string(c.small) + std::to_string(c.very_small));
                testing::internal::CaptureStderr();
                recomposable_search finder(photograph(photo), c.small, c.very_small);
                testing::internal::GetCapturedStderr();

                // Starts with one rectangle so that clearing or overwriting the list would show.
                // The recomposed list below starts with the same one, which lets the two be
                // compared whole.
                face_list faces = {dlib::rectangle(1, 2, 3, 4)};
                testing::internal::CaptureStdout();
                finder.find_faces(faces);
                const std::string console = testing::internal::GetCapturedStdout();

                const std::regex two_lines("After first filter [0-9]+ faces detected \n"
                                           "After first filter ([0-9]+) faces detected \n");
                std::smatch m;
                ASSERT_TRUE(std::regex_match(console, m, two_lines)) << console;
                // The group holds the count of the second line, which is printed even when the
                // small scale was not asked for and must then be 0.
                if (!c.small)
                {
                    EXPECT_EQ("0", m[1].str());
                }
                dlib::array2d<unsigned char> scaled;
                dlib::assign_image(scaled, loaded);
                // Each pass enlarges once: scale 1 runs none, 2 runs one and 4 runs two. Taking
                // the expected size from pyramid_up itself avoids assuming that it doubles rows
                // and columns exactly.
                for (long s = 1; s < c.scale; s *= 2)
                    dlib::pyramid_up(scaled);
                EXPECT_EQ(scaled.nr(), finder.working_image().nr());
                EXPECT_EQ(scaled.nc(), finder.working_image().nc());

                ASSERT_EQ(dlib::rectangle(1, 2, 3, 4), faces.front()); // only appended to
                face_list recomposed = {dlib::rectangle(1, 2, 3, 4)};
                // Both flags are true whatever was searched, so a scale that find_faces skipped
                // must have nothing to add.
                finder.recompose_faces(recomposed, true, true);
                EXPECT_EQ(faces, recomposed);
                if (c.small)
                {
                    // The 1 is the rectangle put in beforehand, so at least five faces must have
                    // been appended.
                    EXPECT_GE(faces.size(), 1u + 5u); // the six faces of this photograph show at x2
                }
                // Comparing empty() with the flag by != demands stored detections exactly when the
                // very small scale was searched: none without the flag, at least one with it.
                EXPECT_TRUE(finder.stored_detections().very_small.empty() != c.very_small);
            }
        });
}

TEST(recompose_faces, only_the_chosen_scales)
{
    with_frontal_bank(
        []
        {
            // Each stream has its own capture, so both can run at once, but each must be collected
            // before the same stream is captured again.
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            recomposable_search finder(photograph(example_photo("2008_002470.jpg")), true, true);
            face_list all;
            finder.find_faces(all);
            testing::internal::GetCapturedStderr();
            testing::internal::GetCapturedStdout();

            face_list base_only;
            finder.recompose_faces(base_only, false, false);
            // Built in the stored order, because comparing the lists checks order as well as
            // content.
            face_list expected;
            for (const auto& d : finder.stored_detections().base)
                expected.push_back(d.rect);
            EXPECT_EQ(expected, base_only);

            face_list with_small;
            finder.recompose_faces(with_small, true, false);
            // Relies on this photograph having detections at the small scale; with none there, the
            // two lists would be equally long.
            EXPECT_GT(with_small.size(), base_only.size());
        });
}
