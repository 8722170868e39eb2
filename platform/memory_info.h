#pragma once
// How much memory the machine can still give a process.

#include <cstdint>

// The kernel's estimate of the memory available for new allocations without swapping
// (MemAvailable of /proc/meminfo; the free physical pages where that line is missing).
//   ensures: bytes; 0 when neither source can be read.
std::uint64_t available_memory_bytes();
