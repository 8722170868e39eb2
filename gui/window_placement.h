#pragma once
// Where a dialog goes: over the window it belongs to, as users expect of a file chooser, and whole
// on the screen, the frame a window manager puts around it included.

#include <dlib/geometry/rectangle.h>

namespace facefinder
{
// The frame a window manager draws around a window's client area, in pixels on each side (all 0
// on a display without one).
struct frame_extents
{
    long left = 0;
    long right = 0;
    long top = 0;
    long bottom = 0;
};

// Where to ask for a `width` x `height` dialog (its client area) to go, in a `frame` (screen
// coordinates): the top-left corner of its frame, which a window manager puts there (the default
// gravity of X), its client area `frame.left` and `frame.top` further in.
//   ensures: the client area is centered over `owner` (the owner's client area), moved as little as
//            needed for the whole frame to lie on a screen of `screen_width` x `screen_height`; a
//            frame larger than the screen keeps its top-left corner on it.
dlib::point centered_over(const dlib::rectangle& owner, unsigned long width, unsigned long height,
                          unsigned long screen_width, unsigned long screen_height,
                          const frame_extents& frame = {});
} // namespace facefinder
