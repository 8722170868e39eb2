#pragma once
// The face search: the pixels of one photograph through a detector bank at the chosen scales.
// Pixels in, faces out: reading photograph files is photo_io's.
//
// Each scale's group runs on the working image at that scale (x1, then upsampled in place with
// dlib's pyramid_up, made on a team, to x2 and x4). Detections of x1 and x2 are filtered (scale_rules.h) and
// de-duplicated (dedupe.h); x4 detections are kept as found. The merged faces are the x4 list
// merged into the x2 list and that into the x1 list (merge.h), after bringing them to x1.
//
// THREAD SAFETY: any number of searches may run at once over one bank, each with its own image;
// each search runs its loops on OpenMP teams of its own (evaluate_group.h), or on its calling thread
// alone when asked (search_threads, detector_types.h).

#include "engine/detector_bank.h"
#include "engine/detector_types.h"
#include "engine/search_cancel.h"

#include <dlib/array2d.h>

#include <cstddef>

namespace facefinder
{
// What a search keeps of each scale, in the coordinates of the image that scale ran on.
struct scale_detections
{
    detection_list base;       // x1: filtered and de-duplicated
    detection_list small;      // x2: filtered and de-duplicated; empty when x2 was not searched
    detection_list very_small; // x4: as the group found them; empty when x4 was not searched
};

struct search_result
{
    scale_detections per_scale;
    // How many detections passed the x1 and the x2 filter, before de-duplication.
    std::size_t base_passed_filter = 0;
    std::size_t small_passed_filter = 0;
    // The merged faces, in the coordinates of the photograph as loaded, with the confidence,
    // weight_index and scale of the detection each came from.
    found_faces faces;
};

// Searches `gray` with `bank` at x1 and at the scales `scales` asks for.
//   requires: every scale asked for is one the bank was built for (bank.scales()).
//   ensures:  faces == compose_faces(per_scale, scales); `gray` holds the image at the largest
//             scale searched (it is upsampled in place); nothing is written to the console.
//   throws:   std::bad_alloc when the enlarged images do not fit; std::invalid_argument when a
//             scale is asked for that the bank lacks; search_cancelled when `cancel` is given and
//             requested before the search ends (looked at before each group, upsampling and level).
search_result search_faces(const detector_bank& bank, dlib::array2d<unsigned char>& gray,
                           search_scales scales, search_threads threads = search_threads::team,
                           const search_cancel* cancel = nullptr);

// The merged faces of stored per-scale lists: x1 always, x2 and x4 when `scales` includes them.
// Detects nothing; a scale that was not searched (empty list) contributes nothing.
//   ensures: faces in photograph coordinates, x1's order first, then those added by merging, each
//            with the scale of the list it came from.
found_faces compose_faces(const scale_detections& per_scale, search_scales scales);

// The rectangles of `faces`, in order.
face_list rectangles_of(const found_faces& faces);
} // namespace facefinder
