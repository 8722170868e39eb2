#include "engine/merge.h"

namespace
{
bool matches(const dlib::rectangle& secondary, const dlib::rectangle& primary, float overlap_fraction)
{
    if (secondary.contains(primary) || primary.contains(secondary))
        return true;
    const float overlap_area = static_cast<float>(secondary.intersect(primary).area());
    return overlap_area > static_cast<float>(secondary.area()) * overlap_fraction;
}
} // namespace

void merge_detections(detection_list& primary, detection_list& secondary, float overlap_fraction)
{
    detection_list pending;
    pending.reserve(secondary.size());
    for (const dlib::rect_detection& s : secondary)
    {
        auto match = primary.begin();
        while (match != primary.end() && !matches(s.rect, match->rect, overlap_fraction))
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
