#pragma once
// Where a dialog goes: over the window it belongs to, as users expect of a file chooser.

#include <dlib/geometry/rectangle.h>

namespace facefinder
{
// The top-left corner of a `width` x `height` window centered over `owner` (screen
// coordinates), moved as little as needed to lie on a screen of `screen_width` x `screen_height`;
// a window larger than the screen keeps its top-left corner on it.
dlib::point centered_over(const dlib::rectangle& owner, unsigned long width, unsigned long height,
                          unsigned long screen_width, unsigned long screen_height);
} // namespace facefinder
