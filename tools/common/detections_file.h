#pragma once
// Writing found boxes as a dlib XML dataset, so that any dataset tool (imglab, another scorer)
// can read them.

#include "export/dataset_xml.h"

#include <string>
#include <vector>

// `images` name their files as usable from the working directory; they are written by the rule of
// dataset_path.
//   ensures: `path` holds the dataset text in full or is left as it was.
//   throws:  std::runtime_error naming the path when it cannot be written.
void write_detections_file(const std::string& path, const std::vector<dataset_image>& images);
