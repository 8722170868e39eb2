#pragma once
// One detector file from several trained detectors, the way dlib's built-in frontal detector
// holds five: each keeps its own filter and threshold, and the search runs them as one detector
// (one non-maximum suppression over all of their windows, one weight_index).

#include "engine/detector_types.h"

#include <vector>

namespace facefinder
{
// The sub-detectors of `parts`, in order, behind the scanner and overlap tester of parts[0].
//   requires: parts is not empty.
//   throws:   std::invalid_argument naming the first part (by position, from 1) whose scanner
//             differs from the first's in window, cell size, padding or pyramid limits: its
//             weights would be read as another filter shape.
detector combined_detector(const std::vector<detector>& parts);
} // namespace facefinder
