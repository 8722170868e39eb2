#pragma once
// The one rule for the photograph path written into a dataset file, by every writer of them.
//
// THREAD SAFETY: reads the working directory; safe while no thread changes it.

#include <string>

namespace facefinder
{
// The path to write for `photo` in the dataset file `dataset_file`: an absolute path as given; a
// relative one (from the working directory) made relative to the folder of `dataset_file`, since
// dlib's load_image_dataset and imglab resolve it from there; an empty path (no photograph) stays
// empty.
std::string dataset_path(const std::string& photo, const std::string& dataset_file);
} // namespace facefinder
