#pragma once
// The barrier where the members of one of the engine's teams meet inside a parallel region, several
// times per pyramid level. A member spins while the others are about to arrive and sleeps once they
// keep it waiting, and the team learns how long to spin: every wait the spin saw through lets the
// next spin twice as long (up to max_barrier_spins), every wait that ended asleep halves it (down
// to min_barrier_spins). On an idle machine the others arrive within the spin and nobody pays for a
// wake-up; when other work shares the processors, a member the others wait for is often not
// running, spinning only takes the processor from it, and the team soon sleeps at once. While the
// process has more members joined to teams than processors it may use (searches side by side),
// some member is always waiting for a processor: a member spins the least, as the OpenMP runtime's
// own barriers do then, and the team learns nothing.

#include <atomic>

namespace facefinder
{
constexpr int max_barrier_spins = 10000;
constexpr int min_barrier_spins = 50;

class team_barrier
{
public:
    // Starts with the spins the last team_barrier of the process ended with, and leaves its own to
    // the next.
    //   requires: members >= 1.
    explicit team_barrier(int members);
    ~team_barrier();
    team_barrier(const team_barrier&) = delete;
    team_barrier& operator=(const team_barrier&) = delete;

    // Returns once all `members` have called it, for the same meeting; every write a member made
    // before it is visible to every member after it. Reusable at once for the next meeting.
    //   requires: exactly `members` threads call it for each meeting.
    void wait();

    // Members asleep in wait() now, the spins the team has learned, and the spins the next waiter
    // makes (for tests).
    int sleeping() const { return sleeping_.load(); }
    int spin_limit() const { return spin_limit_.load(std::memory_order_relaxed); }
    int spins() const;

private:
    const int members_;
    // The processors the process may use, as the OpenMP runtime counts them.
    const int processors_;
    alignas(64) std::atomic<int> arrived_{0};
    // The meeting number, and the word sleepers wait on.
    alignas(64) std::atomic<int> meeting_{0};
    std::atomic<int> sleeping_{0};
    alignas(64) std::atomic<int> spin_limit_;
};

// Where the calling member meets its team: at the team_barrier it joined (joined_team), or, in a
// team that joined none, at the OpenMP runtime's barrier.
//   requires: called by every member of the team, inside its parallel region (or on a thread alone).
void team_wait();

// For its lifetime, team_wait() on the calling thread waits at `barrier`, and the calling thread
// counts among the process's members joined to teams.
//   requires: created and destroyed on the same thread; `barrier` outlives it.
class joined_team
{
public:
    explicit joined_team(team_barrier& barrier);
    ~joined_team();
    joined_team(const joined_team&) = delete;
    joined_team& operator=(const joined_team&) = delete;

private:
    team_barrier* const previous_;
};
} // namespace facefinder
