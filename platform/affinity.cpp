/*
 * Turns the kernel's processor lists and the calling thread's affinity into one set of processors,
 * then applies that set to threads. Both usable_cores and pin_to_one_processor_per_core read the
 * allowed processors first, then pass them with the topology to process_processors. No state is
 * kept here, so a count taken after pinning sees the narrowed affinity.
 */
#include "platform/affinity.h"

#include "platform/whole_file.h"

#include <algorithm>
#include <omp.h>
#include <pthread.h>
#include <sched.h>
#include <utility>

namespace facefinder
{

namespace
{
std::optional<processor_list> read_processor_list(const std::string& path)
{
    const std::optional<std::string> text = whole_file(path);
    if (!text)
        return std::nullopt;
    return parse_processor_list(*text);
}

cpu_set_t to_cpu_set(const processor_list& processors)
{
    cpu_set_t set;
    // The set starts uninitialised; without this, stray bits would ask for processors not in the
    // list.
    CPU_ZERO(&set);
    for (int processor : processors)
        CPU_SET(processor, &set);
    return set;
}

// Linux keeps an affinity per thread; "the process's processors" are those of the calling thread,
// which at start-up is the only one.
std::optional<processor_list> calling_thread_processors()
{
    cpu_set_t set;
    if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) != 0)
        return std::nullopt;
    processor_list processors;
    // Scanning upwards yields the ascending list without repeats that process_processors requires.
    for (int processor = 0; processor < CPU_SETSIZE; ++processor)
        if (CPU_ISSET(processor, &set))
            processors.push_back(processor);
    return processors;
}

// Results are ignored by design: a refused request leaves the thread where it was.
void keep_calling_thread_to(const processor_list& processors)
{
    const cpu_set_t set = to_cpu_set(processors);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}
} // namespace

processor_topology read_processor_topology(const std::string& cpu_folder)
{
    const std::optional<processor_list> online = read_processor_list(cpu_folder + "/online");
    if (!online)
        return {};
    processor_topology topology;
    for (int number : *online)
    {
        const std::string siblings_file =
            cpu_folder + "/cpu" + std::to_string(number) + "/topology/thread_siblings_list";
        std::optional<processor_list> siblings = read_processor_list(siblings_file);
        // One unreadable sibling list discards the whole topology, so process_processors falls
        // back to the allowed list instead of working from partial cores.
        if (!siblings)
            return {};
        topology.push_back({number, std::move(*siblings)});
    }
    return topology;
}

unsigned usable_cores()
{
    const std::optional<processor_list> allowed = calling_thread_processors();
    if (!allowed)
        return 1;
    return unsigned(std::max<std::size_t>(1, process_processors(read_processor_topology(), *allowed).size()));
}

void pin_to_one_processor_per_core()
{
    const std::optional<processor_list> allowed = calling_thread_processors();
    if (!allowed)
        return;
    const processor_list process = process_processors(read_processor_topology(), *allowed);
    // Comes before the parallel region so that workers it creates inherit this set, and stay
    // within it if their own pinning is refused.
    keep_calling_thread_to(process);
#pragma omp parallel
    keep_calling_thread_to({member_processor(process, omp_get_thread_num())});
    // The calling thread is member 0 of the team, so the region has just narrowed it to
    // process[0].
    keep_calling_thread_to(process);
}
} // namespace facefinder
