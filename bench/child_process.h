#pragma once
// A program run as a child process of the benchmark: started, optionally held to some processors,
// its standard output collected, its resource usage read when it ends.

#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace facefinder
{
class child_process
{
public:
    // Starts `program` with `arguments`, confined to `processors` (ids; all this process's when
    // empty) before it executes, so that every thread it starts is held to them.
    //   throws: std::runtime_error when the child cannot be started.
    child_process(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<int>& processors = {});

    // Waits for the child and returns what it wrote to its standard output.
    //   throws: std::runtime_error when it does not exit with status 0.
    std::string finish();

    // The child's own resource usage, once finish() has returned.
    const rusage& usage() const { return usage_; }

private:
    std::string program_;
    pid_t pid_ = -1;
    int output_ = -1; // read end of the child's standard output
    rusage usage_{};
};

// The path of this benchmark's own executable, to run it as a child in one of its child modes.
std::string this_program();
} // namespace facefinder
