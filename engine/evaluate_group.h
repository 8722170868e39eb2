#pragma once
// Parallel evaluation of one detector group: the counterpart of dlib's evaluate_detectors, with
// each level of the FHOG pyramid made in parallel and its scans (one filter over a band of rows
// each) dealt to a team of 4 OpenMP threads by their cost (scan_plan.h).
//
// THREAD SAFETY: any number of threads may evaluate groups at once, each with its own `dets`;
// the group and the image are only read.

#include "engine/detector_types.h"
#include "engine/search_cancel.h"

#include <dlib/array2d.h>

namespace facefinder
{
// Runs every detector of `group` over `img` and leaves the accepted detections in `dets`.
//   ensures: - dets is emptied first; an empty group builds nothing and returns at once.
//            - detection_confidence = scan score - sub-detector threshold (adjust_threshold is
//              added to the threshold for the scan only); weight_index = detector position.
//            - groups of more than one detector come out in descending confidence (unstable
//              sort); a group of one keeps sub-detector order, each in descending score.
//            - non-maximum suppression per detector: a record is dropped when an accepted record
//              of the same weight_index overlaps it by that detector's overlap tester.
//            - one pyramid per cell size of the group (one for the whole group when they agree),
//              with the group's paddings and limits, made and scanned one level at a time: at most
//              one level's FHOG planes are held at once.
//            - the levels and scans run on a team of 4, or on the calling thread alone when
//              `threads` says so; the detections are the same either way.
//   throws:  search_cancelled when `cancel` is given and requested before a level is made
//            (`dets` is then empty).
void evaluate_group(const detector_group& group, const dlib::array2d<unsigned char>& img,
                    detection_list& dets, double adjust_threshold = 0,
                    search_threads threads = search_threads::team, const search_cancel* cancel = nullptr);
} // namespace facefinder
