/*
 * Wraps getcwd and chdir, turning failure into a return value.
 */
#include "platform/working_directory.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace facefinder
{
std::string working_directory()
{
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr)
    {
        if (errno != ERANGE)
            return {};
        // ERANGE means the path did not fit, so 256 bytes become 512, then 1024.
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

bool set_working_directory(const std::string& path)
{
    return !path.empty() && chdir(path.c_str()) == 0;
}
} // namespace facefinder
