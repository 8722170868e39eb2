#include "batch/detector_folders.h"

#include "platform/program_location.h"

#include <filesystem>

namespace facefinder
{
namespace
{
const std::string working_directory_names;

// The installed folder when it holds every file `scales` needs, else the build tree's; written
// without "..", as people read it in messages.
std::string installed_or_built(const std::string& installed, const std::string& built, search_scales scales)
{
    const std::string& chosen = holds_detector_files(installed, scales) ? installed : built;
    return std::filesystem::path(chosen).lexically_normal().string();
}
} // namespace

// FF_MODELS_FROM_* (set by the build from the install layout): the installed detector folder,
// relative to the folder of the programs, of the library and of the Python package.
std::string shipped_detector_folder(search_scales scales)
{
    const std::string program = program_folder();
    return installed_or_built(program + "/" FF_MODELS_FROM_PROGRAMS, program, scales);
}

std::string library_detector_folder(const std::string& library_folder, search_scales scales)
{
    return installed_or_built(library_folder + "/" FF_MODELS_FROM_LIBRARY, library_folder + "/../bin",
                              scales);
}

std::string python_detector_folder(const std::string& package_folder, search_scales scales)
{
    return installed_or_built(package_folder + "/" FF_MODELS_FROM_PYTHON, package_folder + "/models", scales);
}

std::string window_detector_folder(search_scales scales)
{
    if (holds_any_detector_file(working_directory_names))
        return working_directory_names;
    const std::string shipped = shipped_detector_folder(scales);
    return holds_detector_files(shipped, scales) ? shipped : working_directory_names;
}
} // namespace facefinder
