#include "batch/detector_folders.h"

#include "platform/program_location.h"

namespace facefinder
{
namespace
{
// The data folder of an installed program, from the folder of its executable (PREFIX/bin).
const char* const installed_models_from_program = "/../share/facefinder/models";
const std::string working_directory_names;
} // namespace

std::string shipped_detector_folder(search_scales scales)
{
    const std::string program = program_folder();
    const std::string installed = program + installed_models_from_program;
    return holds_detector_files(installed, scales) ? installed : program;
}

std::string window_detector_folder(search_scales scales)
{
    if (holds_any_detector_file(working_directory_names))
        return working_directory_names;
    const std::string shipped = shipped_detector_folder(scales);
    return holds_detector_files(shipped, scales) ? shipped : working_directory_names;
}
} // namespace facefinder
