#pragma once
// Photographs of a training or test dataset read as 8-bit grey, at their own size.

#include <dlib/array2d.h>

#include <string>

namespace facefinder
{
// Loads `path` as 8-bit grey at its own size.
//   throws: std::runtime_error "cannot read image PATH: REASON" for a missing or undecodable file.
void load_grey_image(const std::string& path, dlib::array2d<unsigned char>& image);
} // namespace facefinder
