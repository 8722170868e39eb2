/*
 * Runs a program in a child process whose standard output and error go to two files, which are
 * read back once it has ended. The constructor forks, wait() polls until the child ends or the
 * deadline passes, and the destructor kills a child nobody waited for. They share pid, which is
 * positive only while there is a child still to be reaped. run_facefind_detect() does it all in a
 * temporary folder.
 */
#include "tests/tools/detect/run_program.h"

#include "tests/fixtures/file_bytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace facefinder
{
namespace
{
int status_of(int wait_status)
{
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    // A process ended by SIGKILL, signal 9, gives 137.
    return WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : -1;
}
} // namespace

running_program::running_program(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& working_dir, const std::string& scratch_dir)
    : out_file(scratch_dir + "/.stdout"), err_file(scratch_dir + "/.stderr")
{
    // The pointers borrow from program and args, which outlive the execv call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Emptied before the child starts, so that output_so_far() never shows an earlier run's output
    // from files of the same names.
    const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || err < 0)
    {
        ADD_FAILURE() << "cannot create " << out_file << " or " << err_file;
    }
    else
    {
        pid = fork();
        if (pid == 0)
        {
            // The copies on 1 and 2 stay open across execv, while the originals close. A relative
            // program path is looked up in working_dir, since chdir comes first.
            if (dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(working_dir.c_str()) != 0)
                _exit(127);
            execv(program.c_str(), argv.data());
            // _exit leaves the test's exit handlers and buffered output, copied by fork, alone.
            _exit(127);
        }
        if (pid < 0)
            ADD_FAILURE() << "cannot start " << program;
    }
    if (out >= 0)
        close(out);
    if (err >= 0)
        close(err);
}

running_program::~running_program()
{
    // kill with pid -1 would signal every process the user may signal.
    if (pid > 0)
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

std::string running_program::output_so_far() const
{
    return read_bytes(out_file);
}

void running_program::send_signal(int signal_number)
{
    if (pid > 0)
        kill(pid, signal_number);
}

program_result running_program::wait(std::chrono::seconds timeout)
{
    program_result result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int wait_status = 0;
    rusage usage{};
    // WNOHANG makes wait4 return 0 while the child still runs.
    while (pid > 0 && wait4(pid, &wait_status, WNOHANG, &usage) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(pid, SIGKILL);
            wait4(pid, &wait_status, 0, &usage);
            ADD_FAILURE() << "facefind overran " << timeout.count() << " s and was killed";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Once reaped, the number may be given to another process, which the destructor must not kill.
    pid = -1;
    result.status = status_of(wait_status);
    result.out = read_bytes(out_file);
    result.err = read_bytes(err_file);
    constexpr std::uint64_t bytes_per_kilobyte = 1024; // ru_maxrss is in kilobytes
    result.peak_bytes = std::uint64_t(usage.ru_maxrss) * bytes_per_kilobyte;
    return result;
}

program_result run_facefind_detect(const std::vector<std::string>& args, const std::string& working_dir,
                                   std::chrono::seconds timeout)
{
    std::vector<std::string> full = {"detect"};
    full.insert(full.end(), args.begin(), args.end());
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char scratch[] = "/tmp/facefind-run-XXXXXX";
    if (!mkdtemp(scratch))
        return {};
    running_program program(FACEFIND_PROGRAM, full, working_dir, scratch);
    program_result result = program.wait(timeout);
    // rmdir removes only an empty folder, so both files go first.
    std::remove((std::string(scratch) + "/.stdout").c_str());
    std::remove((std::string(scratch) + "/.stderr").c_str());
    rmdir(scratch);
    return result;
}
} // namespace facefinder
