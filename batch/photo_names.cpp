#include "batch/photo_names.h"

#include <algorithm>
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
    const std::string ext = lower_extension(name);
    return std::find(photo_extensions.begin(), photo_extensions.end(), ext) != photo_extensions.end();
}

std::string photo_name_patterns()
{
    std::string patterns;
    for (std::string_view ext : photo_extensions)
        patterns += "*" + std::string(ext) + ";";
    return patterns;
}
} // namespace facefinder
