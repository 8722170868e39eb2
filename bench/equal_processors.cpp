#include "bench/equal_processors.h"

#include "bench/whole_search.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sched.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace facefinder
{
namespace
{
struct child_result
{
    double seconds = 0;
    double cpu_seconds = 0;
};

struct running_child
{
    pid_t pid = -1;
    int output = -1; // read end of the child's standard output
};

running_child start_child(const std::string& program, int processor_count, const int* processors,
                          const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        throw std::runtime_error("cannot make a pipe");
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("cannot start " + program);
    if (child == 0)
    {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        for (int k = 0; k < processor_count; ++k)
            CPU_SET(processors[k], &mask);
        if (sched_setaffinity(0, sizeof mask, &mask) != 0)
            _exit(126);
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    return {child, pipe_ends[0]};
}

double seconds_of(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

child_result finish_child(const running_child& child, const std::string& program)
{
    std::string output;
    char chunk[256];
    for (ssize_t n; (n = read(child.output, chunk, sizeof chunk)) > 0;)
        output.append(chunk, std::size_t(n));
    close(child.output);
    int status = 0;
    rusage usage{};
    if (wait4(child.pid, &status, 0, &usage) != child.pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(program + " --search-child did not finish cleanly");
    child_result result;
    if (std::sscanf(output.c_str(), "%lf", &result.seconds) != 1)
        throw std::runtime_error(program + " --search-child wrote no time");
    result.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    return result;
}

std::vector<std::string> side_arguments(const char* side, const std::string& models_dir,
                                        const std::vector<std::string>& photos)
{
    std::vector<std::string> arguments = {"--search-child", side, models_dir};
    arguments.insert(arguments.end(), photos.begin(), photos.end());
    return arguments;
}

// The stock detector on n processors: n processes side by side, one per processor, photograph k
// to process k mod n. The time of the slowest.
double time_stock(const std::string& program, const std::vector<int>& processors,
                  const std::vector<std::string>& photos, const std::string& models_dir)
{
    const std::size_t n = processors.size();
    std::vector<running_child> children;
    for (std::size_t k = 0; k < n; ++k)
    {
        std::vector<std::string> share;
        for (std::size_t i = k; i < photos.size(); i += n)
            share.push_back(photos[i]);
        children.push_back(
            start_child(program, 1, &processors[k], side_arguments(stock_side, models_dir, share)));
    }
    double slowest = 0;
    for (const running_child& child : children)
        slowest = std::max(slowest, finish_child(child, program).seconds);
    return slowest;
}

child_result time_ours(const std::string& program, const std::vector<int>& processors,
                       const std::vector<std::string>& photos, const std::string& models_dir)
{
    return finish_child(start_child(program, int(processors.size()), processors.data(),
                                    side_arguments(our_side, models_dir, photos)),
                        program);
}
} // namespace

equal_processor_timing time_at_equal_processors(const std::string& program,
                                                const std::vector<int>& processors,
                                                const std::vector<std::string>& photos,
                                                const std::string& models_dir, int repetitions)
{
    equal_processor_timing best;
    for (int i = 0; i < repetitions; ++i)
    {
        const double stock = time_stock(program, processors, photos, models_dir);
        const child_result ours = time_ours(program, processors, photos, models_dir);
        if (i == 0 || stock < best.stock_seconds)
            best.stock_seconds = stock;
        if (i == 0 || ours.seconds < best.ours_seconds)
        {
            best.ours_seconds = ours.seconds;
            best.ours_cpu_seconds = ours.cpu_seconds;
        }
    }
    return best;
}

int search_child(const std::vector<std::string>& arguments)
{
    if (arguments.size() < 3)
        return 2;
    const std::string& side = arguments[0];
    const std::string& models_dir = arguments[1];
    const std::vector<std::string> photos(arguments.begin() + 2, arguments.end());
    const auto start = std::chrono::steady_clock::now();
    std::size_t faces = 0;
    if (side == stock_side)
        faces = run_stock(photos);
    else if (side == our_side)
        faces = run_ours(photos, models_dir);
    else
        return 2;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %zu\n", seconds, faces);
    return 0;
}

std::vector<int> allowed_processors()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    std::vector<int> processors;
    if (sched_getaffinity(0, sizeof mask, &mask) != 0)
        return processors;
    for (int p = 0; p < CPU_SETSIZE; ++p)
        if (CPU_ISSET(p, &mask))
            processors.push_back(p);
    return processors;
}
} // namespace facefinder
