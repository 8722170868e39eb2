/*
 * Tests one pair of boxes for merge_detections, containment first, then overlap.
 */
#include "engine/merge.h"

namespace facefinder
{
bool merge_matches(const dlib::rectangle& secondary, const dlib::rectangle& primary, float overlap_fraction)
{
    if (secondary.contains(primary) || primary.contains(secondary))
        return true;
    const float overlap_area = static_cast<float>(secondary.intersect(primary).area());
    // Strict: at 0.75, a secondary of 100 pixels needs 76 shared.
    return overlap_area > static_cast<float>(secondary.area()) * overlap_fraction;
}
} // namespace facefinder
