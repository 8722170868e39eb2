/*
 * Rewrites a relative photograph path by resolving it and the dataset file to absolute form, then
 * comparing the two as text.
 */
#include "dataset/dataset_path.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace facefinder
{
namespace
{
fs::path resolved(const fs::path& path)
{
    std::error_code error;
    const fs::path full = fs::weakly_canonical(fs::absolute(path), error);
    return error ? fs::absolute(path).lexically_normal() : full;
}
} // namespace

std::string dataset_path(const std::string& photo, const std::string& dataset_file)
{
    if (photo.empty() || fs::path(photo).is_absolute())
        return photo;
    const fs::path full_photo = resolved(photo);
    // Photograph photos/a.jpg with dataset sets/faces.xml gives ../photos/a.jpg; when no relative
    // path exists, the absolute one is returned.
    const fs::path relative = full_photo.lexically_relative(resolved(dataset_file).parent_path());
    return relative.empty() ? full_photo.string() : relative.string();
}
} // namespace facefinder
