#pragma once
// The value types the engine works in.
//
// detector       - one FHOG face detector; may hold several sub-detectors (weight vectors).
// detector_group - detectors evaluated together on one image; a detector's position in the
//                  group is the weight_index of every detection it yields. Position 0 is
//                  always dlib's built-in frontal detector.
// detection_list - detections in the coordinates of the image their group ran on.
// face_list      - final face rectangles in the coordinates of the photograph as loaded.
// found_face     - one final face with its confidence, the detector that found it and the scale
//                  it was found at.
// fhog_planes    - the 31 FHOG feature planes of one image (dlib's planar layout).
// fhog_pyramid   - one fhog_planes per pyramid level; level 0 is the image itself.
//
// THREAD SAFETY: plain value types; a detector is only read while searching, so one may be
// shared by any number of searches.

// clang-format off
#include <cstddef> // before dlib/array.h, which uses size_t without including it
// clang-format on
#include <dlib/array.h>
#include <dlib/array2d.h>
#include <dlib/image_processing/object_detector.h>
#include <dlib/image_processing/scan_fhog_pyramid.h>

#include <vector>

namespace facefinder
{
using detector = dlib::object_detector<dlib::scan_fhog_pyramid<dlib::pyramid_down<6>>>;
using detector_group = std::vector<detector>;
using detection_list = std::vector<dlib::rect_detection>;
using face_list = std::vector<dlib::rectangle>;

// The scales a search runs at: the photograph as loaded, and enlarged twice and four times.
enum class search_scale
{
    x1 = 1,
    x2 = 2,
    x4 = 4,
};

struct found_face
{
    dlib::rectangle rect;           // in the coordinates of the photograph as loaded
    double confidence = 0;          // the detection's score less its sub-detector's threshold
    unsigned long weight_index = 0; // the detector's position in its scale's group (detector_bank.h)
    search_scale scale = search_scale::x1;
};
using found_faces = std::vector<found_face>;
using fhog_planes = dlib::array<dlib::array2d<float>>;
constexpr unsigned long fhog_plane_count = 31; // 18 contrast-sensitive, 9 insensitive, 4 texture
using fhog_pyramid = dlib::array<fhog_planes>;

// Where a search's loops run: fanned out to OpenMP teams of 4 threads (the engine's way for a
// search that has the processors to itself), or on the calling thread alone (for searches run side
// by side, one per core, where teams would share the cores and wait for each other at every
// level). The results are the same either way, bit for bit.
enum class search_threads
{
    team,
    calling_thread,
};
} // namespace facefinder
