#pragma once
// Cross-scale merge: the detections of a finer scale folded into those of a coarser one.
//
// THREAD SAFETY: a plain function over the caller's lists.

#include "engine/detector_types.h"

namespace facefinder
{
// Whether `secondary` matches `primary` for the merge below.
bool merge_matches(const dlib::rectangle& secondary, const dlib::rectangle& primary, float overlap_fraction);

// A secondary detection matches the first primary one whose box contains it or is contained in
// it, or that holds more than `overlap_fraction` of its area. Unmatched secondary detections are
// added; a frontal secondary detection (weight_index 0) replaces a non-frontal primary match.
// `detection` is dlib::rect_detection or found_face (anything with rect and weight_index).
//   requires: both lists in the same coordinates.
//   ensures:  `primary` = primary detections not replaced, in order, then the secondary
//             detections added, in order; `secondary` is empty.
template <typename detection>
void merge_detections(std::vector<detection>& primary, std::vector<detection>& secondary,
                      float overlap_fraction)
{
    std::vector<detection> pending;
    pending.reserve(secondary.size());
    for (const detection& s : secondary)
    {
        auto match = primary.begin();
        while (match != primary.end() && !merge_matches(s.rect, match->rect, overlap_fraction))
            ++match;
        if (match == primary.end())
        {
            pending.push_back(s);
        }
        else if (match->weight_index != 0 && s.weight_index == 0)
        {
            // A frontal detection at the other scale replaces a side or special-purpose one.
            primary.erase(match);
            pending.push_back(s);
        }
    }
    primary.insert(primary.end(), pending.begin(), pending.end());
    secondary.clear();
}
} // namespace facefinder
