#pragma once
// Within-scale de-duplication: one detection per face among the detections of one scale.
//
// THREAD SAFETY: a plain function over the caller's lists.

#include "engine/detector_types.h"

namespace facefinder
{
// Two detections are the same face when one box contains the other, or when their overlap is more
// than two thirds of the smaller box in width or in height. Of such a pair the later one wins when
// it is more confident or frontal (weight_index 0); passes repeat until nothing changes.
//   ensures: `out` holds the de-duplicated subsequence of `in` (input order); `in` holds what
//            `out` held on entry.
void dedupe_detections(detection_list& in, detection_list& out);
} // namespace facefinder
