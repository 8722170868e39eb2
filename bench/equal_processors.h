#pragma once
// The whole search against dlib's stock detector at equal processors: each side in child processes
// confined to the same processors (sched_setaffinity before exec, so that every thread the child
// starts, OpenMP's included, is held to them). At n processors the stock detector, serial, is given
// n processes side by side, the photographs dealt out among them in turn; ours runs as facefind
// detect does, one process whose batch takes as many jobs as it has processors.

#include <string>
#include <vector>

namespace facefinder
{
// Which side a child process runs (the child's first argument after --search-child).
constexpr const char* stock_side = "stock";
constexpr const char* our_side = "ours";

struct equal_processor_timing
{
    double stock_seconds = 0; // the slowest of the stock processes
    double ours_seconds = 0;
    double ours_cpu_seconds = 0; // user and system time of our process
};

// Best (shortest) times of `repetitions` alternating runs of each side over `photos`, both on the
// processors `processors` (ids of this process's allowed processors). `program` is this benchmark,
// run as a child with --search-child (search_child below).
//   requires: photos and processors non-empty; repetitions >= 1; models_dir holds the detector files.
//   throws:   std::runtime_error when a child cannot be started or fails.
equal_processor_timing time_at_equal_processors(const std::string& program,
                                                const std::vector<int>& processors,
                                                const std::vector<std::string>& photos,
                                                const std::string& models_dir, int repetitions);

// The child's side: arguments SIDE MODELS_DIR PHOTO...; searches the photographs on that side and
// writes to standard output the seconds it took (the detector's or bank's set-up included, the
// process's start not) and the number of faces found. Returns the exit status.
int search_child(const std::vector<std::string>& arguments);

// The processors this process may run on, in increasing order.
std::vector<int> allowed_processors();
} // namespace facefinder
