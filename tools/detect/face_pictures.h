#pragma once
// --draw: a copy of each photograph with a red box around every face, for people who would
// rather look than read.

#include "engine/detector_types.h"

#include <string>
#include <vector>

// The file name of each photograph's picture, in the same order: the photograph's own file name
// (".jpg" or ".png" added when it ends in neither), made unique within the run by "-2", "-3", ...
// before the extension, in the order of the photographs.
std::vector<std::string> picture_names(const std::vector<std::string>& photos);

// Loads `photo` in colour, draws `faces` (in the stored pixels' coordinates) in red (lines thicker on large photographs so they stay
// visible when the picture is shown scaled down) and saves it to `picture` as JPEG, or as PNG
// when `picture` ends in ".png", turned upright as its EXIF orientation says; saved by the rules
// of save_file.
//   throws: std::runtime_error when `picture` is the photograph itself or cannot be written;
//           dlib::image_load_error when the photograph cannot be read.
void draw_face_picture(const std::string& photo, const face_list& faces, const std::string& picture);
