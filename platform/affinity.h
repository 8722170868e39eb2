#pragma once
// Processor affinity at start-up: the process keeps to one logical processor per physical core (at
// most sixteen) and each member of the first OpenMP team is pinned to one of them.

#include <optional>
#include <string>
#include <vector>

namespace facefinder
{
// Logical processors by number, ascending, without repeats. A list rather than a bit mask, so any
// number the kernel gives is kept as it is.
using processor_list = std::vector<int>;

// An online logical processor and the hardware threads of its core, itself among them (the kernel's
// thread_siblings_list).
struct online_processor
{
    int number;
    processor_list siblings;
};

// The online processors, ascending by number; empty when the topology could not be read.
using processor_topology = std::vector<online_processor>;

constexpr int max_process_processors = 16;

// The kernel's list format ("0-3,8,10-11", as in /sys/devices/system/cpu/online).
//   ensures: the numbers listed, ascending; empty for an empty or blank text; nullopt when the text
//            is not such a list (a number missing, a range running backwards, other characters).
std::optional<processor_list> parse_processor_list(const std::string& text);

// The processors the process keeps to, given the online topology and the processors it may use now.
//   requires: `allowed` is a processor_list; sibling sets are symmetric, as the kernel's are.
//   ensures:  for each core with a processor both online and allowed, the lowest-numbered such
//             processor (a sibling that is offline or not allowed is never chosen); ascending; the
//             first max_process_processors of them.
//             When `online` is empty, or none of its processors is allowed: `allowed` as it is.
processor_list process_processors(const processor_topology& online, const processor_list& allowed);

// The processor of OpenMP team member `member`: the members take the process's processors in turn.
//   requires: `process` is not empty; member >= 0.
//   ensures:  process[member mod process.size()].
int member_processor(const processor_list& process, int member);

// Reads the online processors and their siblings from a folder laid out as
// /sys/devices/system/cpu ("online", "cpuN/topology/thread_siblings_list").
//   ensures: empty when a file is missing or not a processor list.
processor_topology read_processor_topology(const std::string& cpu_folder = "/sys/devices/system/cpu");

// The number of physical cores among the processors the calling thread may use, as
// process_processors counts them (at most max_process_processors); at least 1.
unsigned usable_cores();

// Restricts the process to process_processors(read_processor_topology(), the processors it has), runs
// one parallel region of the default team size in which member t asks for member_processor(process,
// t) alone, then returns the calling thread to the whole process set.
// On Linux a thread starts with its creator's processors, so after this call every thread the
// caller starts (dlib's event thread, and through it the OpenMP teams of searches started from the
// window) has the whole set; the first team's other members stay pinned and serve again in later
// teams started from the calling thread.
//   requires: called before any other thread is started, OpenMP's own included.
//   ensures:  a refused request changes nothing and is not reported; when the processors the process
//             has cannot be read (a machine beyond the 1024 processors of a cpu_set_t), nothing is
//             changed at all.
void pin_to_one_processor_per_core();
} // namespace facefinder
