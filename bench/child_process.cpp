/*
 * Runs a program by fork and exec with its standard output on a pipe. The constructor returns with
 * the child running; finish() drains the pipe, then reaps the child, which fills in what usage()
 * returns. Call finish() once: it closes the pipe and collects the process.
 */
#include "bench/child_process.h"

#include <filesystem>
#include <sched.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace facefinder
{
child_process::child_process(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<int>& processors)
    : program_(program)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // execv finds the end of the arguments by this null.
    argv.push_back(nullptr);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        throw std::runtime_error("cannot make a pipe for " + program);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("cannot start " + program);
    if (pid_ == 0)
    {
        if (!processors.empty())
        {
            cpu_set_t mask;
            CPU_ZERO(&mask);
            for (const int p : processors)
                CPU_SET(p, &mask);
            if (sched_setaffinity(0, sizeof mask, &mask) != 0)
                _exit(126);
        }
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        execv(program.c_str(), argv.data());
        // _exit, so the copy of the parent's unflushed stdio buffers is not written twice;
        // finish() reports the 127 as a failure.
        _exit(127);
    }
    // While the parent held this end open, finish() would never read end of file.
    close(pipe_ends[1]);
    output_ = pipe_ends[0];
}

std::string child_process::finish()
{
    std::string output;
    char chunk[256];
    // Read before waiting: a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = read(output_, chunk, sizeof chunk)) > 0;)
        output.append(chunk, std::size_t(n));
    close(output_);
    int status = 0;
    if (wait4(pid_, &status, 0, &usage_) != pid_ || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(program_ + " did not finish cleanly");
    return output;
}

std::string this_program()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}
} // namespace facefinder
