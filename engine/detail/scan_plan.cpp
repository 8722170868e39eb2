#include "engine/detail/scan_plan.h"

#include <algorithm>
#include <numeric>

namespace facefinder
{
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
        const std::size_t least = std::min_element(load.begin(), load.end()) - load.begin();
        dealt[least].push_back(item);
        load[least] += costs[item];
    }
    for (std::vector<std::size_t>& items : dealt)
        std::sort(items.begin(), items.end());
    return dealt;
}
} // namespace facefinder
