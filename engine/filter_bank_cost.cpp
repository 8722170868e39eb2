/*
 * Prices a filter bank per output cell; the cost function first asks the choice function, so both
 * follow one rule.
 */
#include "engine/filter_bank_cost.h"

#include <algorithm>

namespace facefinder
{
bool runs_as_2d_filters(const fhog_filterbank& bank)
{
    const double rows = double(bank.filters[0].nr());
    const double cols = double(bank.filters[0].nc());
    // For 31 filters of 10x10 the limit is 310 / 3.0 = 103.3: 103 separable parts stay separable,
    // 104 run as 2-D.
    return double(bank.num_separable_filters()) > double(bank.filters.size()) * std::min(rows, cols) / 3.0;
}

double multiply_adds_per_cell(const fhog_filterbank& bank)
{
    const double rows = double(bank.filters[0].nr());
    const double cols = double(bank.filters[0].nc());
    if (runs_as_2d_filters(bank))
        return double(bank.filters.size()) * rows * cols;
    return double(bank.num_separable_filters()) * (rows + cols);
}
} // namespace facefinder
