#pragma once
// The detector bank: the three detector groups of the search, one per scale, built from dlib's
// built-in frontal detector and the five detector files.
//
// Groups (position = weight_index):
//   base       (x1): frontal, "faces_large.dat", "faces_left.dat", "faces_right.dat"
//   small      (x2): frontal, "faces_small.dat", "faces_left_small.dat", "faces_right.dat"
//                    only when built with find_small
//   very small (x4): frontal alone, only when built with find_very_small
// Files are read in the order faces_small, faces_left_small, faces_right (find_small only), then
// faces_large, faces_left, faces_right, so the first missing file in that order is the one
// reported.
//
// THREAD SAFETY: a bank is immutable once built: any number of threads may search with one bank
// at the same time.
// LIFETIME: a search refers to its bank's detectors while it runs; the bank must outlive it.

#include "engine/detector_types.h"

#include <string>

namespace facefinder
{
// The scales a search covers besides x1.
struct search_scales
{
    bool find_small = true;       // x2: the photograph upsampled once
    bool find_very_small = false; // x4: upsampled twice
};

class detector_bank
{
public:
    // Reads the detector files the scales need from `model_directory`; an empty directory means
    // bare file names, found in the working directory.
    //   throws: dlib::serialization_error "Unable to open <path> for reading." for the first file
    //           (in read order) that cannot be opened, with <path> the bare name or
    //           model_directory + "/" + name; detector_file_error (read_detector_file) for the
    //           first that holds no usable detector.
    detector_bank(const std::string& model_directory, search_scales scales);

    // The scales this bank can search: x1 always, the others as built.
    search_scales scales() const { return built_scales; }

    const detector_group& base_group() const { return base_detectors; }
    const detector_group& small_group() const { return small_detectors; }
    const detector_group& very_small_group() const { return very_small_detectors; }

private:
    search_scales built_scales;
    detector_group base_detectors;
    detector_group small_detectors;
    detector_group very_small_detectors;
};

// Whether `model_directory` ("" = the working directory) holds any of the five detector files.
bool holds_any_detector_file(const std::string& model_directory);

// Whether it holds every detector file a bank for `scales` reads.
bool holds_detector_files(const std::string& model_directory, search_scales scales);

// Which detector found `face` and at which scale: the detector's file name, or "frontal" for dlib's
// built-in frontal detector, then the scale: "faces_left.dat x1", "frontal x4".
//   ensures: "unknown x2" (and so on) for a weight_index outside its scale's group.
std::string detector_name(const found_face& face);

// dlib's built-in frontal detector (dlib::get_frontal_face_detector()), read once per process from
// a plain copy the build embeds in the engine: decoding dlib's compressed model took about 300 ms.
//   ensures: the same object on every call, equal to dlib's in every weight and filter; safe to
//            call from several threads.
const detector& builtin_frontal_detector();
} // namespace facefinder
