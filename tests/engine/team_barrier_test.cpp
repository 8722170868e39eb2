/*
 * Checks that the team barrier holds its members until the last arrives, and that it adapts how
 * long they spin before sleeping. The first tests drive a barrier by hand, using its count of
 * sleepers to know when the other thread is really asleep. The last runs OpenMP teams through
 * team_wait, with and without joining the barrier, and looks for writes that a meeting failed to
 * make visible.
 */
#include "engine/detail/team_barrier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <omp.h>
#include <optional>
#include <thread>
#include <vector>

using namespace facefinder;

namespace
{
// Waits for a state of the other thread, with a deadline that only a hung barrier reaches.
template <typename Condition> bool becomes_true(Condition condition)
{
    // The steady clock keeps the deadline unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(team_barrier, a_member_kept_waiting_sleeps_until_the_last_arrives_and_the_team_then_spins_less)
{
    team_barrier barrier(2);
    // Read rather than assumed, since a new barrier can start from a limit that an earlier team
    // lowered.
    const int spins = barrier.spin_limit();
    std::atomic<bool> through{false};
    std::thread early(
        [&]
        {
            barrier.wait();
            through = true;
        });
    // Only once the other thread sleeps is this meeting sure to count as one that outlasted the
    // spinning.
    ASSERT_TRUE(becomes_true([&] { return barrier.sleeping() == 1; }));
    EXPECT_FALSE(through);
    barrier.wait();
    early.join();
    EXPECT_TRUE(through);
    EXPECT_EQ(barrier.sleeping(), 0);
    EXPECT_EQ(barrier.spin_limit(), std::max(min_barrier_spins, spins / 2));
}

TEST(team_barrier, a_team_that_keeps_sleeping_spins_no_less_than_the_least_and_the_next_team_starts_there)
{
    {
        team_barrier barrier(2);
        // Each meeting with a sleeper halves the limit, so sixteen would divide it by 65536 if the
        // least did not stop it.
        for (int i = 0; i < 16; ++i)
        {
            std::thread early([&] { barrier.wait(); });
            ASSERT_TRUE(becomes_true([&] { return barrier.sleeping() == 1; }));
            barrier.wait();
            early.join();
        }
        EXPECT_EQ(barrier.spin_limit(), min_barrier_spins);
    }
    EXPECT_EQ(team_barrier(4).spin_limit(), min_barrier_spins);
}

TEST(team_barrier, while_the_process_has_more_members_joined_than_processors_a_member_spins_the_least)
{
    team_barrier barrier(2);
    EXPECT_EQ(barrier.spins(), barrier.spin_limit());
    {
        // One more member than processors is enough to crowd the process. The optionals let the
        // vector hold empty slots that are then joined one by one, all on this thread; nobody
        // waits at the barrier.
        std::vector<std::optional<joined_team>> members(std::size_t(omp_get_num_procs()) + 1);
        for (std::optional<joined_team>& member : members)
            member.emplace(barrier);
        EXPECT_EQ(barrier.spins(), std::min(barrier.spin_limit(), min_barrier_spins));
        // Members leave in the reverse of the order they joined, which the vector's own destructor
        // does not promise.
        for (auto member = members.rbegin(); member != members.rend(); ++member)
            member->reset();
    }
    EXPECT_EQ(barrier.spins(), barrier.spin_limit());
}

// Every member writes its slot before a meeting and reads all slots after it, meeting after meeting,
// in teams that joined the barrier and teams that meet at the runtime's own barrier.
TEST(team_barrier, every_member_sees_every_write_made_before_each_meeting)
{
    constexpr int meetings = 300;
    for (const int members : {1, 2, 4, 7})
        for (const bool joined : {true, false})
        {
            SCOPED_TRACE(std::to_string(members) +
                         (joined ? " members, joined" : " members, runtime's barrier"));
            team_barrier barrier(members);
            // Plain ints, so only the barrier orders the writes before the reads. Starting at -1
            // makes a slot not yet written differ from meeting 0.
            std::vector<int> slots(std::size_t(members), -1);
            std::atomic<int> stale{0};
#pragma omp parallel num_threads(members)
            {
                // Declared inside the parallel region, so each member joins for itself and leaves
                // when its block ends.
                std::optional<joined_team> joining;
                if (joined)
                    joining.emplace(barrier);
                const std::size_t member = std::size_t(omp_get_thread_num());
                for (int meeting = 0; meeting < meetings; ++meeting)
                {
                    slots[member] = meeting;
                    team_wait();
                    for (const int slot : slots)
                        if (slot != meeting)
                            ++stale;
                    // Without this second meeting a fast member could write meeting + 1 into its
                    // slot while others still compare against meeting.
                    team_wait();
                }
            }
            EXPECT_EQ(stale, 0);
            EXPECT_EQ(barrier.sleeping(), 0);
            EXPECT_GE(barrier.spin_limit(), min_barrier_spins);
            EXPECT_LE(barrier.spin_limit(), max_barrier_spins);
        }
}
} // namespace
