/*
 * Builds the detector groups of a face_finder and, through the second constructor, loads its
 * working image. Each detector file is deserialized into a local object first, and the groups are
 * filled only after every read has succeeded. The file-name constructor delegates to the other, so
 * an unreadable detector stops it before the photograph is opened.
 */
#include "engine/face_finder.h"

#include <dlib/image_io.h>
#include <dlib/image_processing/frontal_face_detector.h>

#include <cstdio>

namespace
{
// Detector files, by bare name; the order of reading is fixed so that the first missing file is
// the one reported.
const char* const large_file = "faces_large.dat";
const char* const left_file = "faces_left.dat";
const char* const right_file = "faces_right.dat";
const char* const small_file = "faces_small.dat";
const char* const left_small_file = "faces_left_small.dat";

detector read_detector(const finder_settings& settings, const char* file_name)
{
    // An empty folder leaves the bare name; "models" gives "models/faces_left.dat", so the setting
    // needs no trailing slash.
    const std::string path =
        settings.model_directory.empty() ? file_name : settings.model_directory + "/" + file_name;
    detector d;
    dlib::deserialize(path) >> d;
    return d;
}
}  // namespace

face_finder::face_finder(bool find_small, bool find_very_small, const finder_settings& settings)
    : console_lines(settings.console_lines)
{
    const detector frontal = dlib::get_frontal_face_detector();

    detector small, left_small, right_for_small;
    if (find_small)
    {
        small = read_detector(settings, small_file);
        left_small = read_detector(settings, left_small_file);
        // The same file is read again below for the base group, so that each group gets a detector
        // of its own to move from.
        right_for_small = read_detector(settings, right_file);
    }
    detector large = read_detector(settings, large_file);
    detector left = read_detector(settings, left_file);
    detector right = read_detector(settings, right_file);

    // frontal is copied, not moved, because the groups below may still need it.
    base_detectors = {frontal, std::move(large), std::move(left), std::move(right)};
    if (find_small)
        small_detectors = {frontal, std::move(small), std::move(left_small), std::move(right_for_small)};
    if (find_very_small)
        very_small_detectors = {frontal};
}

face_finder::face_finder(const std::string& file_name, bool find_small, bool find_very_small,
                         const finder_settings& settings)
    : face_finder(find_small, find_very_small, settings)
{
    if (console_lines)
        std::fprintf(stderr, "Load filename = %s \n", file_name.c_str());
    dlib::load_image(gray, file_name);
}
