/*
 * Lets dlib take the unmatchable boxes out of set.boxes, appends them to the ignore lists, then
 * compacts the three parallel containers in place.
 */
#pragma once
// Template part of training_set.h.

#include <dlib/image_processing/remove_unobtainable_rectangles.h>

#include <utility>

namespace facefinder
{
template <typename trainer_type>
unsigned long drop_unobtainable_boxes(const trainer_type& trainer, training_set& set)
{
    const auto rejected = dlib::remove_unobtainable_rectangles(trainer, set.images, set.boxes);
    unsigned long moved = 0;
    for (size_t i = 0; i < rejected.size(); ++i)
    {
        moved += rejected[i].size();
        set.ignore[i].insert(set.ignore[i].end(), rejected[i].begin(), rejected[i].end());
    }
    size_t kept = 0;
    for (size_t i = 0; i < set.images.size(); ++i)
    {
        if (set.boxes[i].empty())
            continue;
        // Slot kept was already moved or skipped, so overwriting it loses nothing. If only images
        // 0 and 2 have boxes, 2 moves to slot 1 and order is preserved.
        if (kept != i)
        {
            set.images[kept].swap(set.images[i]);
            set.boxes[kept] = std::move(set.boxes[i]);
            set.ignore[kept] = std::move(set.ignore[i]);
        }
        ++kept;
    }
    set.images.resize(kept);
    set.boxes.resize(kept);
    set.ignore.resize(kept);
    return moved;
}
} // namespace facefinder
