#include "platform/affinity.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
processor_mask processors(const std::vector<int>& numbers)
{
    processor_mask mask = 0;
    for (int n : numbers)
        mask |= processor_mask{1} << n;
    return mask;
}

const processor_mask even_0_to_30 = processors({0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30});
} // namespace

TEST(affinity, process_mask_keeps_to_even_processors_below_32)
{
    struct case_t
    {
        int max_threads;
        processor_mask expected;
    };
    const case_t cases[] = {
        {1, 0},               // no pair: empty mask, refused by the system
        {2, processors({0})}, // one pair: processor 0 alone
        {3, processors({0})},
        {8, processors({0, 2, 4, 6})},
        {32, even_0_to_30},
        {40, even_0_to_30}, // pairs 16..19 wrap onto 0, 2, 4, 6
    };
    for (const case_t& c : cases)
        EXPECT_EQ(process_affinity_mask(c.max_threads), c.expected) << "N = " << c.max_threads;
}

TEST(affinity, thread_mask_is_one_even_processor_wrapping_at_32)
{
    struct case_t
    {
        int member;
        int processor;
    };
    const case_t cases[] = {{0, 0}, {1, 2}, {3, 6}, {4, 8}, {7, 14}, {15, 30}, {16, 0}, {20, 8}, {39, 14}};
    for (const case_t& c : cases)
        EXPECT_EQ(thread_affinity_mask(c.member), processors({c.processor})) << "member " << c.member;
}

TEST(affinity, members_outside_the_process_mask_for_8_threads)
{
    // Members 4..7 ask for processors 8..14, outside the mask of N = 8: their requests are refused.
    const processor_mask process = process_affinity_mask(8);
    for (int member = 0; member < 8; ++member)
        EXPECT_EQ((thread_affinity_mask(member) & process) != 0, member < 4) << "member " << member;
}
