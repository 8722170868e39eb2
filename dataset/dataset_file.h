#pragma once
// dlib XML dataset files on disk: written whole with the path rule, and read back with dlib's own
// metadata loader (the layout imglab writes).
//
// THREAD SAFETY: plain functions; two writers of one file at once leave one of the two texts.

#include "dataset/dataset_xml.h"

#include <dlib/data_io/image_dataset_metadata.h>

#include <string>
#include <vector>

namespace facefinder
{
using image_dataset = dlib::image_dataset_metadata::dataset;

// Writes `images` to the dataset file `path`; their files are named as usable from the working
// directory and written by the rule of dataset_path.
//   ensures: `path` holds the dataset text in full or is left as it was (save_file).
//   throws:  std::runtime_error naming the path when it cannot be written.
void write_dataset_file(const std::string& path, const std::vector<dataset_image>& images);

// Loads the boxes of every image of the dataset file `xml_path`.
//   ensures: every image's filename is usable from the working directory (a relative name is
//            taken relative to the folder of the XML file, as dlib's tools do); boxes keep their
//            label and ignore flag; images are not read.
//   throws:  std::runtime_error naming the file when it cannot be opened or is not well-formed XML.
image_dataset load_dataset(const std::string& xml_path);
} // namespace facefinder
