/*
 * Splits the filters' rows into bands and shares the bands among threads by estimated cost.
 * plan_level first tries the coarsest cut; if the longest share is too far above the even one, it
 * rebuilds the whole plan with finer cuts and keeps the one whose longest share is smallest. Each
 * attempt cuts, then calls deal_by_cost, whose lists hold indices into that attempt's scans.
 */
#include "engine/detail/scan_plan.h"

#include <algorithm>
#include <numeric>

namespace facefinder
{
namespace
{
// An unbalanced plan is cut finer only when its longest share exceeds an even one by this much:
// more bands cost more first passes, and on a machine with fewer processors than the team the
// threads share them anyway.
constexpr double tolerated_imbalance = 1.25;

struct costed_plan
{
    level_plan plan;
    double longest_share = 0;
    double even_share = 0;
};

costed_plan plan_with_bands(const std::vector<filter_rows>& filters, int threads, long least_bands,
                            long least_band_rows, long most_band_rows)
{
    costed_plan result;
    std::vector<double> costs;
    for (std::size_t k = 0; k < filters.size(); ++k)
    {
        const filter_rows& f = filters[k];
        const long rows = f.end_row - f.first_row;
        if (rows <= 0)
            continue;
        // The height limit outranks least_bands, which in turn yields to least_band_rows. With 100
        // rows, limits of 16 and 64 and least_bands 3, this is max(2, min(3, 6)) = 3 bands, of 34,
        // 34 and 32 rows.
        const long bands = std::max((rows + most_band_rows - 1) / most_band_rows,
                                    std::min(least_bands, std::max(rows / least_band_rows, 1L)));
        const long rows_per_band = (rows + bands - 1) / bands;
        for (long first = f.first_row; first < f.end_row; first += rows_per_band)
        {
            const long end = std::min(first + rows_per_band, f.end_row);
            result.plan.scans.push_back({k, first, end});
            // Pushed in step with scans, so one index serves both vectors.
            costs.push_back(f.cost_per_row * double(end - first) + f.cost_per_band);
        }
    }
    result.plan.dealt = deal_by_cost(costs, threads);
    for (const std::vector<std::size_t>& share : result.plan.dealt)
    {
        double load = 0;
        for (std::size_t scan : share)
            load += costs[scan];
        result.longest_share = std::max(result.longest_share, load);
    }
    result.even_share = std::accumulate(costs.begin(), costs.end(), 0.0) / threads;
    return result;
}
} // namespace

std::vector<std::vector<std::size_t>> deal_by_cost(const std::vector<double>& costs, int threads)
{
    std::vector<std::size_t> order(costs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return costs[a] > costs[b]; });

    std::vector<std::vector<std::size_t>> dealt(static_cast<std::size_t>(threads));
    std::vector<double> load(dealt.size(), 0.0);
    for (std::size_t item : order)
    {
        // min_element returns the first minimum, so ties go to the lowest thread. Costs 5, 4, 3, 3
        // on two threads give {0, 3} and {1, 2}, with loads 8 and 7.
        const std::size_t least = std::min_element(load.begin(), load.end()) - load.begin();
        dealt[least].push_back(item);
        load[least] += costs[item];
    }
    for (std::vector<std::size_t>& items : dealt)
        std::sort(items.begin(), items.end());
    return dealt;
}

level_plan plan_level(const std::vector<filter_rows>& filters, int threads, long least_band_rows,
                      long most_band_rows)
{
    costed_plan best = plan_with_bands(filters, threads, 1, least_band_rows, most_band_rows);
    // With no rows to scan both shares are 0, so the empty plan returns here.
    if (best.longest_share <= tolerated_imbalance * best.even_share)
        return std::move(best.plan);
    for (long bands = 2; bands <= 2L * threads; ++bands)
    {
        costed_plan finer = plan_with_bands(filters, threads, bands, least_band_rows, most_band_rows);
        // Strictly less, so a tie keeps the plan with fewer bands.
        if (finer.longest_share < best.longest_share)
            best = std::move(finer);
    }
    return std::move(best.plan);
}
} // namespace facefinder
