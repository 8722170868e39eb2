#pragma once
// The look of a check box whose caption has a letter underlined, as the menu bar underlines its
// menus' letters: Alt with that letter toggles the box (the window handles the key).
//
// THREAD SAFETY: as dlib's styles; drawn under the window's lock.

#include <dlib/gui_widgets.h>

namespace facefinder
{
class mnemonic_check_box_style : public dlib::toggle_button_style_check_box
{
public:
    // Underlines the first `letter` of the caption (none when the caption has none).
    explicit mnemonic_check_box_style(char letter_) : letter(letter_) {}

    void draw_toggle_button(const dlib::canvas& c, const dlib::rectangle& rect, const bool enabled,
                            const dlib::font& mfont, const long lastx, const long lasty,
                            const dlib::ustring& name, const bool is_depressed,
                            const bool is_checked) const override;

private:
    char letter;
};
} // namespace facefinder
