#pragma once
// The photographs of a training or test dataset, read as the search reads them.
//
// A dataset's boxes are in the photograph's pixels as stored: where facefind detect --xml and the
// window's Save XML put them, and where dlib's imglab and load_image_dataset look. The search, and
// so training, look at the photograph upright; the photograph read here maps a box from the stored
// pixels into the upright view (upright_box) and back (stored_box).

#include "photo_io/photograph.h"

#include <dlib/array2d.h>

#include <string>

namespace facefinder
{
// Reads the photograph `path` as the search does (photo_io: every format it reads, the header
// checked first) and decodes it to 8-bit grey, turned upright as its orientation says.
//   ensures: `image` is the upright view, photograph.upright_height() x upright_width().
//   throws:  std::runtime_error "cannot read image PATH: REASON" for a missing, unsearchable or
//            undecodable file.
photograph read_upright_grey(const std::string& path, dlib::array2d<unsigned char>& image);
} // namespace facefinder
