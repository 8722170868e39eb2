#include "platform/program_location.h"

#include <filesystem>
#include <system_error>

namespace facefinder
{
std::string program_folder()
{
    std::error_code failed;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed || !program.has_parent_path())
        return ".";
    return program.parent_path().string();
}
} // namespace facefinder
