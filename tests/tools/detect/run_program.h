#pragma once
// Runs facefind as a user would, from a test: its own process, standard output and error caught
// in files, killed by its process id when it overruns.

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace facefinder
{
struct program_result
{
    int status = -1; // exit status; 128 + signal number when killed by a signal
    std::string out;
    std::string err;
    std::uint64_t peak_bytes = 0; // its peak resident size, as the kernel counts it
};

class running_program
{
public:
    // Starts `program` with `args` in `working_dir`; output goes to files in `scratch_dir`.
    running_program(const std::string& program, const std::vector<std::string>& args,
                    const std::string& working_dir, const std::string& scratch_dir);
    ~running_program(); // kills the process if it still runs

    running_program(const running_program&) = delete;
    running_program& operator=(const running_program&) = delete;

    // What the program has written to standard output so far.
    std::string output_so_far() const;

    void send_signal(int signal_number);

    // Waits for the end; after `timeout` the process is killed and the test fails.
    program_result wait(std::chrono::seconds timeout);

private:
    pid_t pid = -1;
    std::string out_file;
    std::string err_file;
};

// Starts and waits: facefind detect ARGS in `working_dir`.
program_result run_facefind_detect(const std::vector<std::string>& args, const std::string& working_dir,
                                   std::chrono::seconds timeout = std::chrono::seconds(300));
} // namespace facefinder
