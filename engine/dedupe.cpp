#include "engine/dedupe.h"

#include <set>

namespace facefinder
{
namespace
{
bool same_face(const dlib::rectangle& earlier, const dlib::rectangle& later)
{
    if (earlier.contains(later) || later.contains(earlier))
        return true;
    const dlib::rectangle overlap = earlier.intersect(later);
    const unsigned long min_width = std::min(earlier.width(), later.width());
    const unsigned long min_height = std::min(earlier.height(), later.height());
    return overlap.width() > 2 * min_width / 3 || overlap.height() > 2 * min_height / 3;
}

bool later_wins(const dlib::rect_detection& earlier, const dlib::rect_detection& later)
{
    return later.detection_confidence > earlier.detection_confidence || later.weight_index == 0;
}

// One pass: fills `kept` with the detections of `work` that won at least one duplicate pair or
// had none. Returns whether every detection was kept.
bool dedupe_pass(const detection_list& work, detection_list& kept)
{
    const int n = int(work.size());
    std::set<int> keep, skip;
    for (int i = 0; i < n; ++i)
    {
        if (skip.count(i))
            continue;
        bool had_duplicate = false;
        for (int j = i + 1; j < n; ++j)
        {
            if (!same_face(work[i].rect, work[j].rect))
                continue;
            had_duplicate = true;
            if (later_wins(work[i], work[j]))
            {
                keep.insert(j);
            }
            else
            {
                keep.insert(i);
                skip.insert(j);
            }
        }
        if (!had_duplicate)
            keep.insert(i);
    }
    kept.clear();
    for (int position : keep)
        kept.push_back(work[position]);
    return int(keep.size()) == n;
}
} // namespace

void dedupe_detections(detection_list& in, detection_list& out)
{
    detection_list next;
    next.reserve(in.size());
    if (!in.empty())
    {
        while (!dedupe_pass(in, next))
            in.swap(next);
    }
    // `in` now holds the result (the last pass changed nothing); hand it over and give `in` what
    // `out` held.
    in.swap(out);
}
} // namespace facefinder
