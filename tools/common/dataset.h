#pragma once
// Reading dlib XML image datasets (the layout the program exports and imglab writes) with dlib's
// own metadata loader, and reading their images as 8-bit grey.

#include <dlib/array2d.h>
#include <dlib/data_io/image_dataset_metadata.h>

#include <string>

using image_dataset = dlib::image_dataset_metadata::dataset;

// Loads the boxes of every image of the dataset file `xml_path`.
//   ensures: every image's filename is usable from the working directory (a relative name is
//            taken relative to the folder of the XML file, as dlib's tools do); boxes keep their
//            label and ignore flag; images are not read.
//   throws:  std::runtime_error naming the file when it cannot be opened or is not well-formed XML.
image_dataset load_dataset(const std::string& xml_path);

// Loads `path` as 8-bit grey at its own size.
//   throws: std::runtime_error "cannot read image PATH: REASON" for a missing or undecodable file.
void load_grey_image(const std::string& path, dlib::array2d<unsigned char>& image);
