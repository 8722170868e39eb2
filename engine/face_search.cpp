#include "engine/face_search.h"

#include "engine/dedupe.h"
#include "engine/evaluate_group.h"
#include "engine/merge.h"
#include "engine/orientation.h"
#include "engine/photo_header.h"
#include "engine/scale_rules.h"

#include <dlib/image_io.h>
#include <dlib/image_transforms/interpolation.h>

#include <stdexcept>

namespace
{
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

void check_scales(const detector_bank& bank, search_scales scales)
{
    if ((scales.find_small && !bank.scales().find_small) ||
        (scales.find_very_small && !bank.scales().find_very_small))
        throw std::invalid_argument("the detector bank was not built for the scales asked for");
}
} // namespace

search_result search_faces(const detector_bank& bank, dlib::array2d<unsigned char>& gray,
                           search_scales scales)
{
    check_scales(bank, scales);
    detection_list raw_base, raw_small, raw_very_small;
    evaluate_group(bank.base_group(), gray, raw_base, no_threshold_adjustment);
    if (scales.find_small)
    {
        dlib::pyramid_up(gray);
        evaluate_group(bank.small_group(), gray, raw_small, no_threshold_adjustment);
    }
    if (scales.find_very_small)
    {
        dlib::pyramid_up(gray);
        if (!scales.find_small)
            dlib::pyramid_up(gray);
        evaluate_group(bank.very_small_group(), gray, raw_very_small, no_threshold_adjustment);
    }

    search_result result;
    detection_list filtered_base = keep_passing(raw_base, passes_base_filter);
    detection_list filtered_small = keep_passing(raw_small, passes_small_filter);
    result.base_passed_filter = filtered_base.size();
    result.small_passed_filter = filtered_small.size();
    dedupe_detections(filtered_base, result.per_scale.base);
    dedupe_detections(filtered_small, result.per_scale.small);
    result.per_scale.very_small = std::move(raw_very_small);
    result.faces = compose_faces(result.per_scale, scales);
    return result;
}

search_result search_photo_file(const detector_bank& bank, const std::string& path, search_scales scales)
{
    dlib::array2d<unsigned char> gray;
    dlib::load_image(gray, path);
    const unsigned orientation = read_exif_orientation(path);
    turn_upright(gray, orientation);
    const long upright_width = gray.nc(), upright_height = gray.nr();
    search_result result = search_faces(bank, gray, scales);
    for (dlib::rect_detection& face : result.faces)
        face.rect = stored_rectangle(face.rect, orientation, upright_width, upright_height);
    return result;
}

detection_list compose_faces(const scale_detections& per_scale, search_scales scales)
{
    detection_list base = per_scale.base;
    detection_list small = scales.find_small ? per_scale.small : detection_list();
    detection_list very_small = scales.find_very_small ? per_scale.very_small : detection_list();
    rescale_detections(small, x2_to_x1);
    rescale_detections(very_small, x4_to_x1);
    merge_detections(small, very_small, merge_overlap_fraction);
    merge_detections(base, small, merge_overlap_fraction);
    return base;
}

face_list rectangles_of(const detection_list& dets)
{
    face_list rects;
    rects.reserve(dets.size());
    for (const dlib::rect_detection& d : dets)
        rects.push_back(d.rect);
    return rects;
}
