#include "bench/peak_memory.h"

#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace facefinder
{
double peak_megabytes_of(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("cannot start " + program);
    if (child == 0)
    {
        const int null_device = open("/dev/null", O_WRONLY);
        dup2(null_device, STDOUT_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The child's own usage, not that of all children so far (getrusage(RUSAGE_CHILDREN) reports the
    // largest of them), so that each run is measured alone.
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(program + " did not finish cleanly");
    constexpr double kilobytes_per_megabyte = 1024;
    return double(usage.ru_maxrss) / kilobytes_per_megabyte;
}
} // namespace facefinder
