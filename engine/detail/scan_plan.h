#pragma once
// How the scans of a detector group are shared among the threads of a team.
//
// A level of a group's pyramid is scanned by every filter of the group, and the filters' costs
// differ widely: the built-in frontal detector alone holds five filters. Handing out whole
// detectors, one per thread, leaves three threads idle while one scans five filters; scans dealt
// out by cost, largest first, each to the thread with the least work so far, keep the team busy to
// the end. Where a level has too few filters to share out evenly (the x4 search runs the frontal
// detector's five filters alone on a team of four), each filter's rows are cut into more bands, so
// that there are more, smaller scans to deal. The plan is fixed before the team starts (no dynamic
// scheduling), so a photograph is always scanned the same way.

#include <cstddef>
#include <vector>

namespace facefinder
{
// Deals items of the given costs to `threads` threads, largest cost first (equal costs in item
// order), each to the thread with the smallest total so far (the lowest-numbered among equals).
//   requires: threads >= 1; costs >= 0.
//   ensures:  result.size() == threads; every item index appears in exactly one list, each list
//             in ascending item order.
std::vector<std::vector<std::size_t>> deal_by_cost(const std::vector<double>& costs, int threads);

// What scanning one filter over one level costs: the rows [first_row, end_row) it covers (none
// when end_row <= first_row), the cost of a row, and what each band adds by reading rows beyond
// its own (a separable filter's first pass over the filter's height less one).
struct filter_rows
{
    long first_row = 0;
    long end_row = 0;
    double cost_per_row = 0;
    double cost_per_band = 0;
};

// One scan of a level: filter `filter` over rows [first_row, end_row).
struct band_scan
{
    std::size_t filter = 0;
    long first_row = 0;
    long end_row = 0;
};

struct level_plan
{
    std::vector<band_scan> scans; // by filter, then by row: every filter's bands cover its rows
    std::vector<std::vector<std::size_t>> dealt; // deal_by_cost of the scans to the threads
};

// Cuts each filter's rows into bands of at most `most_band_rows` rows (of equal height but the
// last), and deals the bands out. When the longest thread's share would exceed an even share by
// more than a quarter, the filters are cut into more bands (at least `least_band_rows` rows each),
// as many as make the longest share shortest, counting what each band adds.
//   requires: threads >= 1; 1 <= least_band_rows <= most_band_rows.
level_plan plan_level(const std::vector<filter_rows>& filters, int threads, long least_band_rows,
                      long most_band_rows);
} // namespace facefinder
