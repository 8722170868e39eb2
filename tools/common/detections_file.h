#pragma once
// Writing found boxes as a dlib XML dataset, so that any dataset tool (imglab, another scorer)
// can read them.

#include "export/dataset_xml.h"

#include <string>
#include <vector>

//   ensures: `path` holds dataset_xml(images) in full or is left as it was.
//   throws:  std::runtime_error naming the path when it cannot be written.
void write_detections_file(const std::string& path, const std::vector<dataset_image>& images);
