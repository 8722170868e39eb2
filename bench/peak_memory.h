#pragma once
// The peak memory of a program run as a child process, as the kernel counts it.

#include <string>
#include <vector>

namespace facefinder
{
// Runs `program` with `arguments` (its output discarded), waits for it, and returns its peak
// resident size in megabytes (2^20 bytes), read from the child's resource usage.
//   throws: std::runtime_error when the child cannot be started or does not exit with status 0.
double peak_megabytes_of(const std::string& program, const std::vector<std::string>& arguments);
} // namespace facefinder
