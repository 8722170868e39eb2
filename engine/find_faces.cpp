#include "engine/evaluate_group.h"
#include "engine/face_finder.h"
#include "engine/scale_rules.h"

#include <dlib/image_transforms/interpolation.h>

#include <iostream>

namespace
{
constexpr double no_threshold_adjustment = 0;

template <typename Rule>
detection_list keep_passing(const detection_list& raw, Rule passes)
{
    detection_list kept;
    for (const dlib::rect_detection& d : raw)
    {
        if (passes(d))
            kept.push_back(d);
    }
    return kept;
}

// Rescales the upsampled lists to x1, folds x4 into x2 and x2 into x1, and appends the result in
// one step, so that a failure leaves `faces` as it was. The three lists are working copies.
void compose_faces(detection_list base, detection_list small, detection_list very_small, face_list& faces)
{
    rescale_detections(small, x2_to_x1);
    rescale_detections(very_small, x4_to_x1);
    face_finder::merge_detections(small, very_small, merge_overlap_fraction);
    face_finder::merge_detections(base, small, merge_overlap_fraction);
    face_list composed;
    composed.reserve(base.size());
    for (const dlib::rect_detection& d : base)
        composed.push_back(d.rect);
    faces.insert(faces.end(), composed.begin(), composed.end());
}

void print_filter_count(size_t count)
{
    // Flushed so that the line is in order with the rest of the console even when piped.
    std::cout << "After first filter " << count << " faces detected \n" << std::flush;
}
}  // namespace

void face_finder::find_faces(face_list& faces)
{
    detection_list raw_base, raw_small, raw_very_small;
    evaluate_group(base_detectors, gray, raw_base, no_threshold_adjustment);
    if (!small_detectors.empty())
    {
        dlib::pyramid_up(gray);
        evaluate_group(small_detectors, gray, raw_small, no_threshold_adjustment);
    }
    if (!very_small_detectors.empty())
    {
        dlib::pyramid_up(gray);
        if (small_detectors.empty())
            dlib::pyramid_up(gray);
        evaluate_group(very_small_detectors, gray, raw_very_small, no_threshold_adjustment);
    }

    detection_list filtered_base = keep_passing(raw_base, passes_base_filter);
    if (console_lines)
        print_filter_count(filtered_base.size());
    detection_list filtered_small = keep_passing(raw_small, passes_small_filter);
    if (console_lines)
        print_filter_count(filtered_small.size());

    base_dets.clear();
    small_dets.clear();
    very_small_dets.clear();
    dedupe_detections(filtered_base, base_dets);
    dedupe_detections(filtered_small, small_dets);
    very_small_dets = raw_very_small;

    compose_faces(base_dets, small_dets, std::move(raw_very_small), faces);
}

void face_finder::recompose_faces(face_list& faces, bool find_small, bool find_very_small) const
{
    compose_faces(base_dets, find_small ? small_dets : detection_list(),
                  find_very_small ? very_small_dets : detection_list(), faces);
}
