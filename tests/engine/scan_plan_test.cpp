#include "engine/detail/scan_plan.h"

#include <gtest/gtest.h>

using namespace facefinder;

TEST(deal_by_cost, largest_first_to_the_least_loaded_thread)
{
    using lists = std::vector<std::vector<std::size_t>>;
    struct deal_case
    {
        const char* name;
        std::vector<double> costs;
        int threads;
        lists expected;
    };
    const deal_case cases[] = {
        {"no items", {}, 2, {{}, {}}},
        {"fewer items than threads", {1, 2}, 4, {{1}, {0}, {}, {}}},
        // The frontal detector's five filters and three single-filter detectors: one thread per
        // detector would leave thread 0 with 5 of 8 units.
        {"bank-shaped group", {1, 1, 1, 1, 1, 1, 1, 1}, 4, {{0, 4}, {1, 5}, {2, 6}, {3, 7}}},
        {"one large item alone", {10, 3, 3, 3, 1}, 2, {{0}, {1, 2, 3, 4}}},
        {"equal costs keep item order", {2, 2, 2}, 3, {{0}, {1}, {2}}},
        {"one thread takes all", {3, 1, 2}, 1, {{0, 1, 2}}},
    };
    for (const deal_case& c : cases)
        EXPECT_EQ(c.expected, deal_by_cost(c.costs, c.threads)) << c.name;
}
