#pragma once
// How much memory the machine can still give a process.

#include <cstdint>

namespace facefinder
{
// The memory this process can still allocate: the kernel's estimate of the memory available
// without swapping (MemAvailable of /proc/meminfo; the free physical pages where that line is
// missing), or less when the process's address space is limited (ulimit -v) or its control group
// has a memory limit (cgroup_memory.h) and the limit leaves less room than that.
//   ensures: bytes; 0 when the machine's memory cannot be read.
std::uint64_t available_memory_bytes();

// The memory a program's searches may take: three quarters of what is available now, the rest
// left for everyone else.
//   ensures: bytes; the largest value when the machine's memory cannot be read (no limit is
//            better than refusing everything).
std::uint64_t memory_for_searches();
} // namespace facefinder
