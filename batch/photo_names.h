#pragma once
// The file names taken for photographs when a folder is searched.
//
// THREAD SAFETY: plain functions over values.

#include <string>

namespace facefinder
{
// The extension of `name` ("" when it has none), in lower case: ".jpg" for "a.JPG".
std::string lower_extension(const std::string& name);

// Whether `name` ends in an extension of the photograph formats the tool reads (.jpg, .jpeg, .jpe,
// .png, .bmp, .gif, .webp, .heic, .heif, .avif, .tif, .tiff), in any case.
bool has_photo_extension(const std::string& name);
} // namespace facefinder
