/*
 * Keeps a list of images in one per-user file, whose place is worked out afresh from the
 * environment by each function. An empty path means no place: saving then throws, while removing
 * does nothing and the waiting check says no.
 */
#include "gui/recovery.h"

#include "dataset/dataset_file.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace facefinder
{
std::string recovery_file()
{
    constexpr const char* file_name = "facefinder/recovery.xml";
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && fs::path(state).is_absolute())
        return (fs::path(state) / file_name).string();
    const char* home = std::getenv("HOME");
    if (home && fs::path(home).is_absolute())
        return (fs::path(home) / ".local/state" / file_name).string();
    return "";
}

void save_recovery(const std::vector<dataset_image>& images)
{
    const std::string path = recovery_file();
    if (path.empty())
        throw std::runtime_error("no place for the recovery file (neither XDG_STATE_HOME nor HOME is set)");
    std::error_code error;
    // Folders that already exist are no error here.
    fs::create_directories(fs::path(path).parent_path(), error);
    if (error)
        throw std::runtime_error("cannot make the folder of " + path + ": " + error.message());
    // Resolved on a copy against the present working directory, so the names still hold when read
    // from another one; the caller's list keeps its own.
    std::vector<dataset_image> absolute = images;
    for (dataset_image& image : absolute)
        if (!image.file.empty())
            image.file = fs::absolute(image.file).lexically_normal().string();
    write_dataset_file(path, absolute);
}

void remove_recovery()
{
    const std::string path = recovery_file();
    std::error_code ignored; // no file left behind is what is wanted either way
    if (!path.empty())
        fs::remove(path, ignored);
}

bool recovery_waiting()
{
    const std::string path = recovery_file();
    std::error_code error;
    // The error_code form yields false instead of throwing when the path cannot be examined.
    return !path.empty() && fs::is_regular_file(path, error);
}
} // namespace facefinder
