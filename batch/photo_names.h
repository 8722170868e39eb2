#pragma once
// The file names taken for photographs when a folder is searched.
//
// THREAD SAFETY: plain functions over values.

#include <array>
#include <string>
#include <string_view>

namespace facefinder
{
// The extensions of the photograph formats the programs read, in lower case, the one list that the
// folder search, the window's Image filter and the picture names go by.
constexpr std::array<std::string_view, 12> photo_extensions = {
    ".jpg", ".jpeg", ".jpe", ".png", ".bmp", ".gif", ".webp", ".heic", ".heif", ".avif", ".tif", ".tiff"};

// The extensions a picture saved as JPEG may keep: a photograph named so keeps its name.
constexpr std::array<std::string_view, 3> jpeg_extensions = {".jpg", ".jpeg", ".jpe"};

// The extension of `name` ("" when it has none), in lower case: ".jpg" for "a.JPG".
std::string lower_extension(const std::string& name);

// Whether `name` ends in one of photo_extensions, in any case.
bool has_photo_extension(const std::string& name);

// photo_extensions as a file box's patterns: "*.jpg;*.jpeg;...;*.tiff;".
std::string photo_name_patterns();
} // namespace facefinder
