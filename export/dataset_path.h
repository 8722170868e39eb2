#pragma once
// The one rule for the photograph path written into a dataset file, by every writer of them.

#include <string>

// The path to write for `photo` in the dataset file `dataset_file`: an absolute path as given; a
// relative one (from the working directory) made relative to the folder of `dataset_file`, since
// dlib's load_image_dataset and imglab resolve it from there.
std::string dataset_path(const std::string& photo, const std::string& dataset_file);
