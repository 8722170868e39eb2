/*
 * Centres a window over its owner one axis at a time, then pulls it back onto the screen.
 */
#include "gui/window_placement.h"

#include <algorithm>

namespace facefinder
{
namespace
{
long centered(long owner_start, long owner_length, long length, long screen_length)
{
    const long start = owner_start + (owner_length - length) / 2;
    // Owner at 900, 400 long, window 600, screen 1280: start is 800, moved back to 680. The outer
    // max gives 0 when the window is longer than the screen.
    return std::max(0L, std::min(start, screen_length - length));
}
} // namespace

dlib::point centered_over(const dlib::rectangle& owner, unsigned long width, unsigned long height,
                          unsigned long screen_width, unsigned long screen_height)
{
    return {centered(owner.left(), static_cast<long>(owner.width()), static_cast<long>(width),
                     static_cast<long>(screen_width)),
            centered(owner.top(), static_cast<long>(owner.height()), static_cast<long>(height),
                     static_cast<long>(screen_height))};
}
} // namespace facefinder
