/*
 * Runs one search from grayscale pixels to merged faces. The working image is enlarged in place
 * between scales, so the groups must run in the order x1, x2, x4. Raw lists are gathered for the
 * scales asked for, then filtered and de-duplicated where the scale calls for it, and stored per
 * scale. Composition reads only those stored lists, so it can be repeated with another choice of
 * scales.
 */
#include "engine/face_search.h"

#include "engine/dedupe.h"
#include "engine/detail/upsample.h"
#include "engine/evaluate_group.h"
#include "engine/merge.h"
#include "engine/scale_rules.h"

#include <stdexcept>

namespace facefinder
{
namespace
{
// Zero leaves each sub-detector's own threshold in force during the scan.
constexpr double no_threshold_adjustment = 0;

template <typename Rule> detection_list keep_passing(const detection_list& raw, Rule passes)
{
    detection_list kept;
    for (const dlib::rect_detection& d : raw)
    {
        if (passes(d))
            kept.push_back(d);
    }
    return kept;
}

// The detections of one scale as faces of the photograph: rectangles brought to x1 (rescaled_rectangle;
// x1's own are kept as they are), each marked with its scale.
found_faces tagged(const detection_list& dets, search_scale scale, float to_x1)
{
    found_faces faces;
    faces.reserve(dets.size());
    for (const dlib::rect_detection& d : dets)
        faces.push_back({scale == search_scale::x1 ? d.rect : rescaled_rectangle(d.rect, to_x1),
                         d.detection_confidence, d.weight_index, scale});
    return faces;
}

void check_scales(const detector_bank& bank, search_scales scales)
{
    // Asking for fewer scales than the bank holds is accepted; only a scale it lacks is refused.
    if ((scales.find_small && !bank.scales().find_small) ||
        (scales.find_very_small && !bank.scales().find_very_small))
        throw std::invalid_argument("the detector bank was not built for the scales asked for");
}
} // namespace

search_result search_faces(const detector_bank& bank, dlib::array2d<unsigned char>& gray,
                           search_scales scales, search_threads threads, const search_cancel* cancel)
{
    // Checked first, so a refused call leaves `gray` at its original size.
    check_scales(bank, scales);
    detection_list raw_base, raw_small, raw_very_small;
    evaluate_group(bank.base_group(), gray, raw_base, no_threshold_adjustment, threads, cancel);
    if (scales.find_small)
    {
        stop_if_cancelled(cancel);
        upsample_twice(gray, threads);
        evaluate_group(bank.small_group(), gray, raw_small, no_threshold_adjustment, threads, cancel);
    }
    if (scales.find_very_small)
    {
        stop_if_cancelled(cancel);
        upsample_twice(gray, threads);
        // Without the x2 search the image is still at x1 on entering this block, so it needs two
        // doublings (1 to 2 to 4); after an x2 search the one above suffices (2 to 4).
        if (!scales.find_small)
            upsample_twice(gray, threads);
        // The upsampling is not handed `cancel`, so a request made while it ran is noticed here.
        stop_if_cancelled(cancel);
        evaluate_group(bank.very_small_group(), gray, raw_very_small, no_threshold_adjustment, threads,
                       cancel);
    }

    search_result result;
    detection_list filtered_base = keep_passing(raw_base, passes_base_filter);
    // When x2 was skipped `raw_small` is still empty, so its count below is 0.
    detection_list filtered_small = keep_passing(raw_small, passes_small_filter);
    result.base_passed_filter = filtered_base.size();
    result.small_passed_filter = filtered_small.size();
    dedupe_detections(filtered_base, result.per_scale.base);
    dedupe_detections(filtered_small, result.per_scale.small);
    result.per_scale.very_small = std::move(raw_very_small);
    result.faces = compose_faces(result.per_scale, scales);
    return result;
}

found_faces compose_faces(const scale_detections& per_scale, search_scales scales)
{
    found_faces base = tagged(per_scale.base, search_scale::x1, 1.0f);
    found_faces small =
        scales.find_small ? tagged(per_scale.small, search_scale::x2, x2_to_x1) : found_faces();
    found_faces very_small =
        scales.find_very_small ? tagged(per_scale.very_small, search_scale::x4, x4_to_x1) : found_faces();
    // x4 goes into x2 before x2 goes into x1, so surviving x4 faces reach `base` through `small`,
    // even when x2 was not asked for and `small` starts empty.
    merge_detections(small, very_small, merge_overlap_fraction);
    merge_detections(base, small, merge_overlap_fraction);
    return base;
}

face_list rectangles_of(const found_faces& faces)
{
    face_list rects;
    rects.reserve(faces.size());
    for (const found_face& face : faces)
        rects.push_back(face.rect);
    return rects;
}
} // namespace facefinder
