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
    // The kernel's link, not a path to resolve: once the executable has been replaced (an upgrade
    // while the program runs) it reads "PATH (deleted)", and the folder is still PATH's.
    std::error_code failed;
    std::string program = std::filesystem::read_symlink("/proc/self/exe", failed).string();
    const std::string deleted = " (deleted)";
    if (program.size() > deleted.size() &&
        program.compare(program.size() - deleted.size(), deleted.size(), deleted) == 0)
        program.erase(program.size() - deleted.size());
    const std::filesystem::path path(program);
    return failed || !path.has_parent_path() ? "." : path.parent_path().string();
}

std::string folder_holding(const void* code)
{
    Dl_info found{};
    if (dladdr(code, &found) == 0 || found.dli_fname == nullptr || *found.dli_fname == '\0')
        return ".";
    return folder_of(found.dli_fname);
}
} // namespace facefinder
