#include "platform/cgroup_memory.h"

#include "platform/whole_file.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace facefinder
{
namespace
{
// v1 writes "no limit" as the largest page-aligned 63-bit value; anything this large is none.
constexpr std::uint64_t no_v1_limit = std::uint64_t(1) << 62;

// The number in the file, nullopt when it is missing, "max" or not a number.
std::optional<std::uint64_t> read_number(const std::string& path)
{
    std::ifstream file(path);
    std::uint64_t value = 0;
    if (!(file >> value))
        return std::nullopt;
    return value;
}

struct limit_files
{
    const char* limit;
    const char* usage;
    std::uint64_t none_from; // limits at least this large mean no limit
};

// The least room under the limits of `group` (a path in the hierarchy mounted at `root`) and of
// every group above it.
std::optional<std::uint64_t> room_along(const std::string& root, std::string group, const limit_files& files)
{
    std::optional<std::uint64_t> least;
    for (;;)
    {
        const std::string folder = root + (group == "/" ? "" : group);
        const std::optional<std::uint64_t> limit = read_number(folder + "/" + files.limit);
        if (limit && *limit < files.none_from)
        {
            const std::uint64_t used = read_number(folder + "/" + files.usage).value_or(0);
            const std::uint64_t room = used < *limit ? *limit - used : 0;
            least = least ? std::min(*least, room) : room;
        }
        if (group.empty() || group == "/")
            return least;
        const std::string::size_type slash = group.rfind('/');
        group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
    }
}

std::optional<std::uint64_t> least_of(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b)
{
    if (a && b)
        return std::min(*a, *b);
    return a ? a : b;
}
} // namespace

std::optional<std::uint64_t> cgroup_memory_room(const std::string& proc_self_cgroup,
                                                const std::string& v2_root, const std::string& v1_root)
{
    std::optional<std::uint64_t> room;
    std::istringstream lines(proc_self_cgroup);
    std::string line;
    while (std::getline(lines, line))
    {
        // hierarchy-ID:controllers:path
        const std::string::size_type first = line.find(':');
        const std::string::size_type second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string id = line.substr(0, first);
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        const std::string group = line.substr(second + 1);
        if (group.empty() || group[0] != '/')
            continue;
        if (id == "0" && controllers == ",,")
            room = least_of(room, room_along(v2_root, group, {"memory.max", "memory.current", UINT64_MAX}));
        else if (controllers.find(",memory,") != std::string::npos)
            room =
                least_of(room, room_along(v1_root, group,
                                          {"memory.limit_in_bytes", "memory.usage_in_bytes", no_v1_limit}));
    }
    return room;
}

std::optional<std::uint64_t> this_cgroup_memory_room()
{
    return cgroup_memory_room(whole_file("/proc/self/cgroup").value_or(""), "/sys/fs/cgroup",
                              "/sys/fs/cgroup/memory");
}
} // namespace facefinder
