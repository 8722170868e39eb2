#pragma once
// The peak memory of a program run as a child process, as the kernel counts it.

#include <string>
#include <vector>

namespace facefinder
{
// Runs `program` with `arguments` (its output discarded), waits for it, and returns its peak
// resident size in megabytes (2^20 bytes), read from the child's resource usage. The kernel
// counts in a child's peak the memory of the process it was forked from (a forked child holds
// its parent's pages until it executes, and the peak survives the exec), so `program` is started
// from a fresh small process: this benchmark run again with --peak-child (peak_child below).
//   throws: std::runtime_error when a child cannot be started or does not exit with status 0.
double peak_megabytes_of(const std::string& program, const std::vector<std::string>& arguments);

// The child's side: arguments PROGRAM ARGUMENT...; runs the program, its output discarded, and
// writes its peak resident size in kilobytes to standard output. Returns the exit status.
int peak_child(const std::vector<std::string>& arguments);
} // namespace facefinder
