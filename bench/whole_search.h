#pragma once
// The whole search against the detector a user would otherwise run: dlib's stock frontal
// detector on the photograph upsampled once (as dlib's face_detection_ex does), serial, one
// photograph after another. Both load every photograph from disk; ours runs as facefind detect
// does by default: the detector bank built from the files once per run, half as many photographs
// searched side by side as there are processors, x1 and x2 (the default flags).

#include <string>
#include <vector>

namespace facefinder
{
struct whole_search_timing
{
    double stock_seconds = 0;
    double ours_seconds = 0;
};

// As facefind detect runs by default: one bank for the run, and its batch of as many jobs as it
// starts (one per core it may use), under the same memory budget. Returns the number of faces found.
std::size_t run_ours(const std::vector<std::string>& photos, const std::string& models_dir);

// Median wall times of `repetitions` alternating runs of each over `photos`.
//   requires: photos non-empty; models_dir holds the five detector files.
whole_search_timing time_whole_search(const std::vector<std::string>& photos, const std::string& models_dir,
                                      int repetitions);

// dlib's stock frontal detector over `photos`, as above; the number of faces found.
std::size_t run_stock(const std::vector<std::string>& photos);

// The first `count` JPEG and PNG files of `folder`, in name order.
std::vector<std::string> photos_in(const std::string& folder, std::size_t count);

// Writes a photograph of width x height pixels to `path`: dlib's example photographs enlarged and
// tiled four by three, so that it holds many faces of many sizes.
//   requires: width >= 4 and height >= 3.
void write_large_group_photo(const std::vector<std::string>& tiles, const std::string& path, long width,
                             long height);
} // namespace facefinder
