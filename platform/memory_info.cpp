#include "platform/memory_info.h"

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
constexpr std::uint64_t bytes_per_kilobyte = 1024;

std::uint64_t meminfo_available()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line))
    {
        std::istringstream fields(line);
        std::string name;
        std::uint64_t kilobytes = 0;
        if (fields >> name >> kilobytes && name == "MemAvailable:")
            return kilobytes * bytes_per_kilobyte;
    }
    return 0;
}
} // namespace

std::uint64_t available_memory_bytes()
{
    if (const std::uint64_t bytes = meminfo_available())
        return bytes;
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    return pages > 0 && page_size > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size)
               : 0;
}
