/*
 * Stateless tests of single detections, and the scaling of one box between image sizes.
 */
#include "engine/scale_rules.h"

namespace facefinder
{
bool passes_base_filter(const dlib::rect_detection& d)
{
    return d.weight_index == 0 ||
           (d.detection_confidence >= non_frontal_min_confidence && d.rect.area() >= base_min_area);
}

bool passes_small_filter(const dlib::rect_detection& d)
{
    const unsigned long area = d.rect.area();
    return d.weight_index == 0 || (d.detection_confidence >= non_frontal_min_confidence &&
                                   area >= small_min_area && area < small_area_limit);
}

namespace
{
long scale_coordinate(long value, float factor)
{
    // The cast drops the fraction: at factor 0.5, 7 becomes 3 and -7 becomes -3, not -4.
    return static_cast<long>(static_cast<float>(value) * factor);
}
} // namespace

dlib::rectangle rescaled_rectangle(const dlib::rectangle& r, float factor)
{
    // Corners are scaled one by one, so equal widths can part: at 0.5, 0..99 becomes 0..49 (50
    // wide) but 1..100 becomes 0..50 (51).
    return dlib::rectangle(scale_coordinate(r.left(), factor), scale_coordinate(r.top(), factor),
                           scale_coordinate(r.right(), factor), scale_coordinate(r.bottom(), factor));
}
} // namespace facefinder
