#include "gui/dialog_place.h"

#include "gui/window_placement.h"
#include "gui/x11_hints.h"

namespace facefinder
{
void place_dialog_over(dlib::base_window& dialog, dlib::base_window& owner, unsigned long width,
                       unsigned long height)
{
    // Under a window manager dlib's own position of the owner is within the manager's frame; the
    // X server says where it is on the screen.
    dlib::rectangle area = screen_rectangle(owner.native_handle());
    if (area.is_empty())
    {
        long left = 0;
        long top = 0;
        owner.get_pos(left, top);
        unsigned long owner_width = 0;
        unsigned long owner_height = 0;
        owner.get_size(owner_width, owner_height);
        area = dlib::rectangle(left, top, left + static_cast<long>(owner_width) - 1,
                               top + static_cast<long>(owner_height) - 1);
    }
    unsigned long screen_width = 0;
    unsigned long screen_height = 0;
    dialog.get_display_size(screen_width, screen_height);
    // The dialog's frame is not known before it is shown; the window manager gives dialogs the
    // frame it gives their window.
    const dlib::point corner =
        centered_over(area, width, height, screen_width, screen_height, window_frame(owner.native_handle()));
    dialog.set_pos(corner.x(), corner.y());
}
} // namespace facefinder
