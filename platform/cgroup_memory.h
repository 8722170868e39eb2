#pragma once
// The memory limit of the process's control group, as containers, pods and systemd services set it
// (and as Dask workers in them are limited): the kernel kills a process that passes it, whatever
// the machine has free, so a search must be judged against the room left under it.
//
// THREAD SAFETY: plain functions over the file system.

#include <cstdint>
#include <optional>
#include <string>

namespace facefinder
{
// The room left under the memory limits of the control group described by `proc_self_cgroup` (the
// text of /proc/self/cgroup) and of every group above it: cgroup v2's memory.max less
// memory.current under `v2_root`, v1's memory.limit_in_bytes less memory.usage_in_bytes under
// `v1_root` (the memory controller's hierarchy); the least of them.
//   ensures: nullopt when no limit is set anywhere on the way, or none can be read; 0 when the
//            group already uses its limit.
std::optional<std::uint64_t> cgroup_memory_room(const std::string& proc_self_cgroup,
                                                const std::string& v2_root, const std::string& v1_root);

// cgroup_memory_room for this process, from /proc/self/cgroup and the usual mounts
// (/sys/fs/cgroup, /sys/fs/cgroup/memory).
std::optional<std::uint64_t> this_cgroup_memory_room();
} // namespace facefinder
