/*
 * Decides by its extension alone whether a file name is taken for a photograph, comparing in lower
 * case.
 */
#include "batch/photo_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

namespace facefinder
{
std::string lower_extension(const std::string& name)
{
    // Only the last extension counts: "a.png.JPG" gives ".jpg", and a name that is just ".jpg"
    // gives "".
    std::string ext = std::filesystem::path(name).extension().string();
    // std::tolower is undefined for negative values, hence the unsigned char.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

bool has_photo_extension(const std::string& name)
{
    static const std::array<std::string, 12> extensions = {".jpg",  ".jpeg", ".jpe", ".png",  ".bmp", ".gif",
                                                           ".webp", ".heic", ".heif", ".avif", ".tif", ".tiff"};
    const std::string ext = lower_extension(name);
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}
} // namespace facefinder
