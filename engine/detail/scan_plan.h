#pragma once
// How the scans of a detector group are shared among the threads of a team.
//
// A group's work is split into scan items (one sub-detector's filter over one pyramid level) of
// very different cost: the built-in frontal detector alone holds five filters, and a level holds
// about (5/6)^2 of the pixels of the level before it. Handing out whole detectors, one per thread,
// leaves three threads idle while one scans five filters; items dealt out by cost, largest first,
// each to the thread with the least work so far, keep the team busy to the end. The plan is fixed
// before the team starts (no dynamic scheduling), so a photograph is always scanned the same way.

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
} // namespace facefinder
