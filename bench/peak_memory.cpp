#include "bench/peak_memory.h"

#include "bench/child_process.h"

#include <cstdio>
#include <stdexcept>

namespace facefinder
{
double peak_megabytes_of(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<std::string> launch = {"--peak-child", program};
    launch.insert(launch.end(), arguments.begin(), arguments.end());
    child_process launcher(this_program(), launch);
    const std::string output = launcher.finish();
    double kilobytes = 0;
    if (std::sscanf(output.c_str(), "%lf", &kilobytes) != 1)
        throw std::runtime_error(program + ": no peak reported");
    constexpr double kilobytes_per_megabyte = 1024;
    return kilobytes / kilobytes_per_megabyte;
}

int peak_child(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return 2;
    child_process program(arguments[0], std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    program.finish(); // its output is not wanted: only this process's own line reaches the benchmark
    // The child's own usage, not that of all children so far (getrusage(RUSAGE_CHILDREN) reports
    // the largest of them), so that each run is measured alone.
    std::printf("%ld\n", program.usage().ru_maxrss);
    return 0;
}
} // namespace facefinder
