#include "gui/window_placement.h"

#include <algorithm>

namespace facefinder
{
namespace
{
// The start of the frame along one axis: its client area centered over the owner's, the frame
// (`before` + `length` + `after`) moved onto the screen.
long centered(long owner_start, long owner_length, long length, long before, long after, long screen_length)
{
    const long start = owner_start + (owner_length - length) / 2 - before;
    return std::max(0L, std::min(start, screen_length - (before + length + after)));
}
} // namespace

dlib::point centered_over(const dlib::rectangle& owner, unsigned long width, unsigned long height,
                          unsigned long screen_width, unsigned long screen_height, const frame_extents& frame)
{
    return {centered(owner.left(), static_cast<long>(owner.width()), static_cast<long>(width), frame.left,
                     frame.right, static_cast<long>(screen_width)),
            centered(owner.top(), static_cast<long>(owner.height()), static_cast<long>(height), frame.top,
                     frame.bottom, static_cast<long>(screen_height))};
}
} // namespace facefinder
