#include "platform/affinity.h"

#include <omp.h>
#include <pthread.h>
#include <sched.h>

namespace
{
constexpr int mask_bits = 64;

cpu_set_t to_cpu_set(processor_mask mask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < mask_bits; ++cpu)
        if (mask >> cpu & 1u)
            CPU_SET(cpu, &set);
    return set;
}

// Linux lets a thread leave its process's processors; the design relies on such a request being
// refused, so the thread's present set (inherited from the process mask) is the limit.
void pin_calling_thread(processor_mask mask)
{
    cpu_set_t present;
    if (pthread_getaffinity_np(pthread_self(), sizeof present, &present) != 0)
        return;
    cpu_set_t wanted = to_cpu_set(mask);
    cpu_set_t inside;
    CPU_AND(&inside, &wanted, &present);
    if (CPU_COUNT(&wanted) == 0 || !CPU_EQUAL(&inside, &wanted))
        return;
    // Results are ignored by design: a refused pin leaves the thread where it was.
    pthread_setaffinity_np(pthread_self(), sizeof wanted, &wanted);
}
} // namespace

void pin_to_even_processors()
{
    const cpu_set_t process = to_cpu_set(process_affinity_mask(omp_get_max_threads()));
    // Refused for an empty set (fewer than two threads): the process keeps its processors.
    sched_setaffinity(0, sizeof process, &process);
#pragma omp parallel
    pin_calling_thread(thread_affinity_mask(omp_get_thread_num()));
}
