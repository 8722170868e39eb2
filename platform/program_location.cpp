#include "platform/program_location.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace facefinder
{
namespace
{
std::string folder_of(const std::filesystem::path& file)
{
    std::error_code failed;
    const std::filesystem::path resolved = std::filesystem::canonical(file, failed);
    if (failed || !resolved.has_parent_path())
        return ".";
    return resolved.parent_path().string();
}
} // namespace

std::string program_folder()
{
    return folder_of("/proc/self/exe");
}

std::string folder_holding(const void* code)
{
    Dl_info found{};
    if (dladdr(code, &found) == 0 || found.dli_fname == nullptr || *found.dli_fname == '\0')
        return ".";
    return folder_of(found.dli_fname);
}
} // namespace facefinder
