// The window's desktop keys: Ctrl+O (Load), Ctrl+S (Save XML), Ctrl+Q (Quit), + - 0 1 for the
// zoom, F1 for About, and Alt with a check box's underlined letter to toggle it.

#include "facefinder/version.h"
#include "gui/win.h"

namespace facefinder
{
namespace
{
// Key presses become window actions here, tried in a fixed order: quitting first, then, only when
// no search runs, the Ctrl letters, the Alt letters, F1 and the plain zoom keys. The result tells
// on_keydown whether the key was used up. On false it offers the key to edit_key and photo_key
// when no search runs, and then to the widgets.
const std::string about_title = "About Tarvil Face finder";

std::string about_text()
{
    // Adjacent literals are joined at compile time, so FACEFINDER_VERSION has to be a string
    // literal itself.
    return "Tarvil Face finder v 0.06 (facefinder " FACEFINDER_VERSION ")\n"
           "Finds the faces of a photograph with HOG face detectors (dlib).\n"
           "\n"
           "Keys\n"
           "  Shift+drag: draw a box by hand\n"
           "  Click, drag: select a box, move it; drag its edges or corners to resize it\n"
           "  Delete: remove the selected box\n"
           "  i: mark the selected box to be ignored, or not (an ignored box is not counted)\n"
           "  Ctrl+Z, Ctrl+Shift+Z: undo, redo\n"
           "  + - 0 1: zoom in, out, to fit, to 100 %\n"
           "  Ctrl+O, Ctrl+S, Ctrl+Q: Load, Save XML, Quit\n"
           "  Alt+S, Alt+V: Find small faces, Find very small faces\n"
           "  Esc: stop a search\n"
           "  F1: this window\n"
           "\n"
           "Boxes: red as found, green drawn or changed by hand, magenta crossed to ignore,\n"
           "cyan selected.\n"
           "\n"
           "Detector files: dlib's frontal face detector, and five detectors trained with\n"
           "facefind train on Caltech 10,000 Web Faces and the LFW pose subset\n"
           "(models/README.md says how).";
}

// Matches a letter in either case, so Shift and Caps Lock make no difference. `letter` must be
// lower case: for 'q' (113) the second comparison is with 113 - 97 + 65 = 81, which is 'Q'.
bool is(unsigned long key, char letter)
{
    return key == static_cast<unsigned long>(letter) || key == static_cast<unsigned long>(letter - 'a' + 'A');
}
} // namespace

bool win::desktop_key(unsigned long key, bool is_printable, unsigned long state)
{
    const bool control = (state & KBD_MOD_CONTROL) != 0;
    const bool alt = (state & KBD_MOD_ALT) != 0;
    // Quit ends a search too, as File > Quit does.
    if (is_printable && control && !alt && is(key, 'q'))
    {
        close_window();
        return true;
    }
    // False rather than true, so that on_keydown still passes the key to the menu bar during a
    // search.
    if (searching)
        return false;
    // A Ctrl letter not listed here gives false, which is how Ctrl+Z reaches edit_key.
    if (is_printable && control && !alt)
    {
        if (is(key, 'o'))
            on_load();
        else if (is(key, 's'))
            on_save_xml();
        else
            return false;
        return true;
    }
    if (is_printable && alt && !control)
    {
        // As a click does: the box takes its new state, then its handler runs.
        auto toggle = [this](dlib::check_box& box, void (win::*handler)())
        {
            if (box.is_checked())
                box.set_unchecked();
            else
                box.set_checked();
            (this->*handler)();
        };
        if (is(key, small_key))
            toggle(cb_small, &win::on_small_toggled);
        else if (is(key, very_small_key))
            toggle(cb_very_small, &win::on_very_small_toggled);
        else
            return false;
        return true;
    }
    // A key's number is a character when printable and one of dlib's key codes otherwise, so both
    // parts of the test are needed.
    if (!is_printable && key == KEY_F1)
    {
        show_about();
        return true;
    }
    if (!is_printable || control || alt || photo_size.width == 0)
        return false;
    switch (key)
    {
    case '+':
    case '=': // + without Shift on most keyboards
        zoom_by(&dlib::image_display::zoom_in);
        return true;
    case '-':
        zoom_by(&dlib::image_display::zoom_out);
        return true;
    case '0':
        fit_photo();
        return true;
    case '1':
        zoom_actual_size();
        return true;
    default:
        return false;
    }
}

void win::show_about()
{
    // dialog_held does not count this box, so the window keeps taking input while it is open.
    dlib::message_box(about_title, about_text());
}
} // namespace facefinder
