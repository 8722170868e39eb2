// The file dialogs are modal: while one is open the window takes no clicks, wheel turns or keys
// (so no second dialog can open, nor a search start behind the user's back), and the dialog is
// brought back on top instead. While a search runs they are dropped too (a click made then is not
// carried out when the search is over), except what the menu bar takes, so that File > Quit and
// Alt+F, Q still end the program, and Esc, which cancels the search.

#include "gui/win.h"

namespace facefinder
{
bool win::dialog_held()
{
    for (file_dialog* dialog :
         {&load_dialog, &save_dialog, &folder_dialog, &export_dialog, &export_folder_dialog})
        if (dialog->is_open())
        {
            dialog->show();
            return true;
        }
    if (scales_question.is_open())
    {
        scales_question.show();
        return true;
    }
    if (question.is_open())
    {
        question.show();
        return true;
    }
    return false;
}

bool win::input_held()
{
    return dialog_held() || searching;
}

void win::on_mouse_down(unsigned long btn, unsigned long state, long x, long y, bool is_double_click)
{
    if (dialog_held() || (searching && !mbar.get_rect().contains(x, y)))
        return;
    if (!searching)
        press_boxes(btn, state, x, y);
    drawable_window::on_mouse_down(btn, state, x, y, is_double_click);
}

void win::on_wheel_up(unsigned long state)
{
    if (input_held())
        return;
    drawable_window::on_wheel_up(state);
    show_zoom(); // Ctrl + wheel zooms
}

void win::on_wheel_down(unsigned long state)
{
    if (input_held())
        return;
    drawable_window::on_wheel_down(state);
    show_zoom();
}

void win::on_keydown(unsigned long key, bool is_printable, unsigned long state)
{
    if (dialog_held())
        return;
    // While a search runs keys still reach the widgets: of them only the menu bar acts on keys, and
    // its Load and Save XML are greyed then. Esc also closes a menu that is open.
    if (is_printable && key == 'h' && !searching && (state & (KBD_MOD_CONTROL | KBD_MOD_ALT)) == 0)
    {
        toggle_hiding_preview();
        return;
    }
    if (searching && key == KEY_ESC && !is_printable)
        cancel_search();
    if (desktop_key(key, is_printable, state) ||
        (!searching && (edit_key(key, is_printable, state) || photo_key(key, is_printable, state))))
        return;
    drawable_window::on_keydown(key, is_printable, state);
}

void win::on_string_put(const std::wstring& text)
{
    if (!input_held())
        drawable_window::on_string_put(text);
}
} // namespace facefinder
