#pragma once
// What a detector's filters cost to scan. dlib splits each FHOG plane's filter into rank-one
// (separable) filters by its singular values and runs those instead of the full 2-D filter when
// that takes fewer multiply-adds, so a low-rank filter scans faster.

#include "engine/detector_types.h"

#include <string>
#include <vector>

namespace facefinder
{
struct filter_cost
{
    std::vector<unsigned long> plane_ranks; // separable filters dlib keeps, per FHOG plane
    unsigned long separable_filters = 0;    // their sum
    bool runs_separable = false;            // dlib scans those rather than the 2-D filters
    double multiply_adds_per_cell = 0;      // of the scan as dlib runs it
};

//   requires: sub < det.num_detectors().
filter_cost cost_of(const detector& det, unsigned long sub);

// The same detector with every plane filter of every sub-detector cut to the singular values of
// at least `relative` times the plane's largest (and at least 0.001), as dlib's
// threshold_filter_singular_values cuts one sub-detector's. The threshold is kept.
//   requires: relative >= 0.
detector with_low_rank_filters(const detector& det, double relative);

// Lines for a person: the window, then per sub-detector its threshold, plane ranks and scan cost,
// then the cost of the whole file.
std::string describe_detector(const detector& det);
} // namespace facefinder
