#pragma once
// Where a dialog of the window is shown: centred over the window (as users expect of a file
// chooser or a question), whole on the screen, the frame a window manager puts around it included.

#include <dlib/gui_core.h>

namespace facefinder
{
// Moves `dialog`, a `width` x `height` client area, over `owner` as window_placement.h says.
//   requires: `dialog` is not shown yet (a window manager places it when it maps).
void place_dialog_over(dlib::base_window& dialog, dlib::base_window& owner, unsigned long width,
                       unsigned long height);
} // namespace facefinder
