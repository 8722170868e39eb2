/*
 * Checks how scanning work is shared among threads: deal_by_cost assigns items by cost, and
 * plan_level cuts the filters' rows into bands and deals those out. The expected deals are written
 * out in full, while plans are judged by two helpers, one for the coverage of rows and one for the
 * cost of the heaviest share. A plan's shares hold indices into its scans, and each scan in turn
 * names its filter by index.
 */
#include "engine/detail/scan_plan.h"

#include <gtest/gtest.h>

#include <algorithm>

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
    // With costs 10, 3, 3, 3, 1, thread 0 takes the 10, the 3s bring thread 1 to 9, and the 1 goes
    // there too because 9 < 10. Equal loads go to the lowest thread. Each list is in item order,
    // not dealing order: costs 3, 1, 2 are dealt as items 0, 2, 1 but listed as 0, 1, 2.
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

namespace
{
// Every filter's bands, in order, cover exactly its rows, and each scan is dealt once.
void expect_rows_covered(const std::vector<filter_rows>& filters, const level_plan& plan, const char* name)
{
    std::vector<long> next_row;
    for (const filter_rows& f : filters)
        next_row.push_back(f.first_row);
    for (const band_scan& scan : plan.scans)
    {
        // The index is used on next_row just below, so a bad one has to end the helper here.
        ASSERT_LT(scan.filter, filters.size()) << name;
        EXPECT_EQ(scan.first_row, next_row[scan.filter]) << name;
        EXPECT_LT(scan.first_row, scan.end_row) << name;
        next_row[scan.filter] = scan.end_row;
    }
    // A filter without rows gets no band, so its entry must still be its first_row.
    for (std::size_t k = 0; k < filters.size(); ++k)
        EXPECT_EQ(next_row[k], std::max(filters[k].first_row, filters[k].end_row))
            << name << ", filter " << k;
    std::vector<int> dealt(plan.scans.size(), 0);
    for (const std::vector<std::size_t>& share : plan.dealt)
        for (std::size_t scan : share)
            ++dealt.at(scan);
    EXPECT_EQ(std::vector<int>(plan.scans.size(), 1), dealt) << name;
}

// Cost of the busiest thread. Each band adds its filter's cost_per_band, so cutting finer is not
// free.
double longest_share(const std::vector<filter_rows>& filters, const level_plan& plan)
{
    double longest = 0;
    for (const std::vector<std::size_t>& share : plan.dealt)
    {
        double load = 0;
        for (std::size_t i : share)
        {
            const band_scan& scan = plan.scans[i];
            load += filters[scan.filter].cost_per_row * double(scan.end_row - scan.first_row) +
                    filters[scan.filter].cost_per_band;
        }
        longest = std::max(longest, load);
    }
    return longest;
}
} // namespace

TEST(plan_level, bands_cover_every_filter_and_few_filters_are_cut_finer)
{
    const std::vector<filter_rows> eight_alike(8, filter_rows{4, 204, 100.0, 50.0});
    const level_plan balanced = plan_level(eight_alike, 4, 32, 256);
    expect_rows_covered(eight_alike, balanced, "eight filters alike");
    EXPECT_EQ(balanced.scans.size(), 8u) << "a level that shares out evenly keeps a band per filter";

    // Two bands of 300 rows would pass the limit of 256, so even a single thread gets three of
    // 200.
    const std::vector<filter_rows> tall = {{0, 600, 10.0, 0.0}, {0, 0, 10.0, 0.0}, {5, 5, 10.0, 0.0}};
    const level_plan tall_plan = plan_level(tall, 1, 32, 256);
    expect_rows_covered(tall, tall_plan, "a tall level");
    ASSERT_EQ(tall_plan.scans.size(), 3u) << "600 rows in bands of at most 256; filters without rows: none";
    EXPECT_EQ(tall_plan.scans[0].end_row - tall_plan.scans[0].first_row, 200);

    // The x4 search: the frontal detector's five filters alone on a team of four. Dealt whole, one
    // thread scans two of them (1.57 times an even share).
    std::vector<filter_rows> frontal;
    for (double cost : {1320.0, 1320.0, 1220.0, 1160.0, 1080.0})
        frontal.push_back({4, 244, cost, 4.5 * cost}); // a band reads 4.5 rows more
    const level_plan frontal_plan = plan_level(frontal, 4, 32, 256);
    expect_rows_covered(frontal, frontal_plan, "frontal alone");
    // The rows alone cost 6100 * 240 = 1464000, so an even share is 366000 and the limit 420900.
    // The 15 percent must also absorb the per-band costs, which longest_share counts and this
    // total does not.
    double total = 0;
    for (const filter_rows& f : frontal)
        total += f.cost_per_row * 240.0;
    EXPECT_GT(frontal_plan.scans.size(), 5u);
    EXPECT_LT(longest_share(frontal, frontal_plan), 1.15 * total / 4.0);

    // Halving 40 rows would give bands of 20, under the least of 32, so the five filters stay
    // whole however uneven the shares.
    std::vector<filter_rows> short_rows = frontal;
    for (filter_rows& f : short_rows)
        f.end_row = f.first_row + 40;
    EXPECT_EQ(plan_level(short_rows, 4, 32, 256).scans.size(), 5u) << "no band under the least rows";
}
