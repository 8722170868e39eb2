#pragma once
// Cross-scale merge: the detections of a finer scale folded into those of a coarser one.

#include "engine/detector_types.h"

// A secondary detection matches the first primary one whose box contains it or is contained in
// it, or that holds more than `overlap_fraction` of its area. Unmatched secondary detections are
// added; a frontal secondary detection (weight_index 0) replaces a non-frontal primary match.
//   requires: both lists in the same coordinates.
//   ensures:  `primary` = primary detections not replaced, in order, then the secondary
//             detections added, in order; `secondary` is empty.
void merge_detections(detection_list& primary, detection_list& secondary, float overlap_fraction);
