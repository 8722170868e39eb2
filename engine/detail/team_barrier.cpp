#include "engine/detail/team_barrier.h"

#include <algorithm>
#include <climits>
#include <linux/futex.h>
#include <omp.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace facefinder
{
namespace
{
thread_local team_barrier* joined_barrier = nullptr;

// What the last team learned, for the next to start from: the load on the processors outlasts one
// search's team.
std::atomic<int> learned_spin_limit{max_barrier_spins};

// The threads of the process joined to a team now.
std::atomic<int> joined_members{0};

int* futex_word(std::atomic<int>& word)
{
    static_assert(sizeof(std::atomic<int>) == sizeof(int), "an atomic int is the kernel's futex word");
    return reinterpret_cast<int*>(&word);
}

void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
} // namespace

team_barrier::team_barrier(int members)
    : members_(members), processors_(omp_get_num_procs()),
      spin_limit_(learned_spin_limit.load(std::memory_order_relaxed))
{
}

int team_barrier::spins() const
{
    const int limit = spin_limit();
    return joined_members.load(std::memory_order_relaxed) > processors_ ? std::min(limit, min_barrier_spins)
                                                                        : limit;
}

team_barrier::~team_barrier()
{
    learned_spin_limit.store(spin_limit_.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void team_barrier::wait()
{
    const int meeting = meeting_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) == members_ - 1)
    {
        // The last to arrive: the count is reset before anyone can see the next meeting begin.
        arrived_.store(0, std::memory_order_relaxed);
        meeting_.fetch_add(1, std::memory_order_seq_cst);
        // A sleeper counts itself before it looks at the meeting number (both in one order with
        // this): either it is counted here, or it sees the new number and does not sleep.
        if (sleeping_.load(std::memory_order_seq_cst) > 0)
            ::syscall(SYS_futex, futex_word(meeting_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
        return;
    }
    const int limit = spin_limit();
    const int spun = spins();
    const bool learning = spun == limit;
    for (int i = 0; i < spun; ++i)
    {
        if (meeting_.load(std::memory_order_acquire) != meeting)
        {
            if (learning && limit < max_barrier_spins)
                spin_limit_.store(std::min(max_barrier_spins, limit * 2), std::memory_order_relaxed);
            return;
        }
        cpu_relax();
    }
    sleeping_.fetch_add(1, std::memory_order_seq_cst);
    while (meeting_.load(std::memory_order_seq_cst) == meeting)
        ::syscall(SYS_futex, futex_word(meeting_), FUTEX_WAIT_PRIVATE, meeting, nullptr, nullptr, 0);
    sleeping_.fetch_sub(1, std::memory_order_relaxed);
    if (learning)
        spin_limit_.store(std::max(min_barrier_spins, limit / 2), std::memory_order_relaxed);
}

void team_wait()
{
    if (joined_barrier)
        joined_barrier->wait();
    else
    {
#pragma omp barrier
    }
}

joined_team::joined_team(team_barrier& barrier) : previous_(joined_barrier)
{
    joined_barrier = &barrier;
    joined_members.fetch_add(1, std::memory_order_relaxed);
}

joined_team::~joined_team()
{
    joined_members.fetch_sub(1, std::memory_order_relaxed);
    joined_barrier = previous_;
}
} // namespace facefinder
