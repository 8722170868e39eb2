/*
 * Starts from the machine's available memory, lowers it to the room left under the address-space
 * limit and the control group's limit, and grants searches three quarters of the result. A machine
 * figure of zero counts as unknown: a limit's room then takes its place, and with no limit either,
 * searches are unbounded. Nothing is cached, so each call reflects the load at that moment.
 */
#include "platform/memory_info.h"

#include "platform/cgroup_memory.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace facefinder
{
namespace
{
constexpr std::uint64_t bytes_per_kilobyte = 1024;
constexpr double search_memory_share = 0.75;

// The value in kB of the line `name` of a /proc file such as /proc/meminfo, in bytes.
//   ensures: 0 when the file or the line is missing.
std::uint64_t proc_kilobytes(const char* file, const std::string& name)
{
    std::ifstream lines(file);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string field;
        std::uint64_t kilobytes = 0;
        // The name must include its colon, since fields split at white space: "VmSize: 2048 kB"
        // matches "VmSize:" and gives 2097152.
        if (fields >> field >> kilobytes && field == name)
            return kilobytes * bytes_per_kilobyte;
    }
    return 0;
}

std::uint64_t machine_available()
{
    if (const std::uint64_t bytes = proc_kilobytes("/proc/meminfo", "MemAvailable:"))
        return bytes;
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    return pages > 0 && page_size > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size)
               : 0;
}
} // namespace

std::uint64_t available_memory_bytes()
{
    std::uint64_t available = machine_available();
    const auto within = [&available](std::uint64_t room)
    { available = available == 0 ? room : std::min(available, room); };
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    {
        // The limit caps address space, so the virtual size is subtracted, not the resident
        // memory.
        const std::uint64_t in_use = proc_kilobytes("/proc/self/status", "VmSize:");
        within(limit.rlim_cur > in_use ? limit.rlim_cur - in_use : 0);
    }
    if (const std::optional<std::uint64_t> room = this_cgroup_memory_room())
        within(*room);
    return available;
}

std::uint64_t memory_for_searches()
{
    const std::uint64_t available = available_memory_bytes();
    if (available == 0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(available * search_memory_share);
}
} // namespace facefinder
