/*
 * Runs one reusable Yes/No dialog that is hidden between questions rather than destroyed. ask
 * stores the handler, lays the widgets out around the text and shows the window; buttons, keys and
 * the close box then lead to answer, which hides it and passes the result on. The open flag lets
 * the first answer count and turns later ones into no-ops until the next ask.
 */
#include "gui/question_box.h"

#include "gui/dialog_place.h"
#include "gui/shown_text.h"
#include "gui/window_font.h"
#include "gui/x11_hints.h"

#include <algorithm>

namespace facefinder
{
namespace
{
constexpr long margin_px = 10;
constexpr unsigned long button_width_px = 70;
constexpr unsigned long button_height_px = 26;
constexpr unsigned long min_width_px = 260;
constexpr long gap_px = 10;
} // namespace

question_box::question_box(dlib::base_window& owner_, const std::string& title)
    : drawable_window(false, false), owner(owner_), lbl_question(*this), btn_yes(*this), btn_no(*this)
{
    set_title(title);
    lbl_question.set_main_font(window_font());
    btn_yes.set_name("Yes");
    btn_no.set_name("No");
    btn_yes.set_click_handler([this] { answer(true); });
    btn_no.set_click_handler([this] { answer(false); });
}

question_box::~question_box()
{
    // dlib needs the window closed before its members go, so that no event reaches a
    // half-destroyed object.
    close_window();
}

void question_box::ask(const std::string& question, std::function<void(bool)> on_answer)
{
    // A handler still waiting is dropped here without being called.
    answered = std::move(on_answer);
    lbl_question.set_text(to_utf32(shown_text(question)));
    // Measured after set_text, since the label's size follows its text.
    const unsigned long width =
        std::max(min_width_px, lbl_question.width() + 2 * static_cast<unsigned long>(margin_px));
    const long buttons_top = margin_px + static_cast<long>(lbl_question.height()) + 2 * gap_px;
    const unsigned long height = static_cast<unsigned long>(buttons_top + margin_px) + button_height_px;
    set_size(width, height);
    lbl_question.set_pos(margin_px, margin_px);
    btn_yes.set_size(button_width_px, button_height_px);
    btn_no.set_size(button_width_px, button_height_px);
    // Placed from the right edge: at width 260, No starts at 180 and Yes at 100.
    const long no_left = static_cast<long>(width) - margin_px - static_cast<long>(button_width_px);
    btn_no.set_pos(no_left, buttons_top);
    btn_yes.set_pos(no_left - gap_px - static_cast<long>(button_width_px), buttons_top);
    place_dialog_over(*this, owner, width, height);
    tie_dialog_to(native_handle(), owner.native_handle());
    open = true;
    show();
    give_keyboard_focus(native_handle());
}

void question_box::answer(bool yes)
{
    if (!open)
        return;
    // Cleared before the handler runs, so that a question it asks stays marked open.
    open = false;
    hide();
    // Moved out first: the answer may ask again.
    std::function<void(bool)> handler = std::move(answered);
    answered = nullptr;
    if (handler)
        handler(yes);
}

dlib::base_window::on_close_return_code question_box::on_window_close()
{
    answer(false);
    return DO_NOT_CLOSE_WINDOW;
}

void question_box::on_keydown(unsigned long key, bool is_printable, unsigned long state)
{
    if ((is_printable && (key == '\n' || key == 'y')))
        answer(true);
    else if ((!is_printable && key == KEY_ESC) || (is_printable && key == 'n'))
        answer(false);
    else
        drawable_window::on_keydown(key, is_printable, state);
}
} // namespace facefinder
