#pragma once
// The face search: one photograph through a detector bank at the chosen scales.
//
// Each scale's group runs on the working image at that scale (x1, then upsampled in place with
// pyramid_up to x2 and x4). Detections of x1 and x2 are filtered (scale_rules.h) and
// de-duplicated (dedupe.h); x4 detections are kept as found. The merged faces are the x4 list
// merged into the x2 list and that into the x1 list (merge.h), after bringing them to x1.

#include "engine/detector_bank.h"
#include "engine/detector_types.h"

#include <dlib/array2d.h>

#include <cstddef>
#include <string>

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
    // The merged faces, in the coordinates of the photograph as loaded, with the confidence and
    // weight_index of the detection each came from.
    detection_list faces;
};

// Searches `gray` with `bank` at x1 and at the scales `scales` asks for.
//   requires: every scale asked for is one the bank was built for (bank.scales()).
//   ensures:  faces == compose_faces(per_scale, scales); `gray` holds the image at the largest
//             scale searched (it is upsampled in place); nothing is written to the console.
//   throws:   std::bad_alloc when the enlarged images do not fit; std::invalid_argument when a
//             scale is asked for that the bank lacks.
search_result search_faces(const detector_bank& bank, dlib::array2d<unsigned char>& gray,
                           search_scales scales);

// Loads the photograph at `path` as 8-bit grey, as dlib's load_image reads it, turns it upright
// as its EXIF orientation says (orientation.h), and searches the upright view.
//   ensures: `faces` in the coordinates of the file's pixels as stored (those of dlib's
//            load_image, imglab and load_image_dataset); per_scale in the upright view's.
//   throws:  dlib::image_load_error when the file cannot be read as an image; as search_faces.
search_result search_photo_file(const detector_bank& bank, const std::string& path, search_scales scales);

// The merged faces of stored per-scale lists: x1 always, x2 and x4 when `scales` includes them.
// Detects nothing; a scale that was not searched (empty list) contributes nothing.
//   ensures: detections in photograph coordinates, x1's order first, then those added by merging.
detection_list compose_faces(const scale_detections& per_scale, search_scales scales);

// The rectangles of `dets`, in order.
face_list rectangles_of(const detection_list& dets);
