/*
 * Asks a question in a window that is built once, kept hidden and filled anew for each question.
 * ask stores the handler, lays out text and buttons and shows the window; the buttons, the keys
 * and the close box then lead to answer, which hides the window and calls the handler. The open
 * flag ties the two together: ask sets it, answer clears it, and while it is clear answer does
 * nothing.
 */
#include "gui/choice_box.h"

#include "gui/dialog_place.h"
#include "gui/shown_text.h"
#include "gui/text_fitting.h"
#include "gui/window_font.h"
#include "gui/x11_hints.h"

namespace facefinder
{
namespace
{
constexpr unsigned long box_width_px = 420;
constexpr unsigned long box_height_px = 110;
constexpr long margin_px = 10;
constexpr unsigned long button_width_px = 90;
constexpr unsigned long button_height_px = 24;
constexpr long button_gap_px = 10;
constexpr std::size_t max_answers = 3;
} // namespace

choice_box::choice_box(dlib::base_window& owner_) : drawable_window(false), owner(owner_), lbl_text(*this)
{
    set_size(box_width_px, box_height_px);
    lbl_text.set_main_font(window_font());
    lbl_text.set_pos(margin_px, margin_px);
    for (std::size_t i = 0; i < max_answers; ++i)
    {
        buttons.push_back(std::make_unique<dlib::button>(*this));
        // The index is captured by value, since i is gone when a button is clicked.
        buttons[i]->set_click_handler([this, i] { answer(i); });
    }
}

choice_box::~choice_box()
{
    // Closed while the members still exist, so that no event reaches a half-destroyed object.
    close_window();
}

void choice_box::ask(const std::string& title, const std::string& text,
                     const std::vector<std::string>& answers, std::function<void(std::size_t)> on_answer)
{
    answered = std::move(on_answer);
    answer_count = answers.size();
    set_title(title);
    std::string shown;
    for (const std::string& line :
         wrap_text(shown_text(text), box_width_px - 2 * margin_px, window_font_width))
        shown += (shown.empty() ? "" : "\n") + line;
    lbl_text.set_text(to_utf32(shown));
    // The buttons in a row at the bottom right, the last (the one that changes nothing) rightmost.
    long left = static_cast<long>(box_width_px) - margin_px -
                static_cast<long>(answer_count) * (static_cast<long>(button_width_px) + button_gap_px) +
                button_gap_px;
    // Three answers start the row at 420 - 10 - 3 * 100 + 10 = 120, so the buttons stand at 120,
    // 220 and 320; a single one stands at 320.
    const long top = static_cast<long>(box_height_px) - margin_px - static_cast<long>(button_height_px);
    for (std::size_t i = 0; i < max_answers; ++i)
    {
        if (i >= answer_count)
        {
            // An earlier question may have shown this button.
            buttons[i]->hide();
            continue;
        }
        buttons[i]->set_name(answers[i]);
        buttons[i]->set_size(button_width_px, button_height_px);
        buttons[i]->set_pos(left, top);
        buttons[i]->show();
        left += static_cast<long>(button_width_px) + button_gap_px;
    }
    place_dialog_over(*this, owner, box_width_px, box_height_px);
    tie_dialog_to(native_handle(), owner.native_handle());
    open = true;
    show();
    give_keyboard_focus(native_handle());
}

void choice_box::answer(std::size_t index)
{
    if (!open)
        return;
    // Cleared before the handler runs: a handler that calls ask sets it again, and clearing it
    // later would leave the new question without an answer.
    open = false;
    hide();
    // The handler may ask again; a copy keeps it alive meanwhile.
    const auto handler = answered;
    if (handler)
        handler(index);
}

dlib::base_window::on_close_return_code choice_box::on_window_close()
{
    // Before the first ask the count is 0 and this index wraps round, but open is then false and
    // answer returns at once.
    answer(answer_count - 1);
    return DO_NOT_CLOSE_WINDOW;
}

void choice_box::on_keydown(unsigned long key, bool is_printable, unsigned long state)
{
    if (!is_printable && key == KEY_ESC)
        answer(answer_count - 1);
    else if (is_printable && key == '\n')
        answer(0);
    else
        drawable_window::on_keydown(key, is_printable, state);
}
} // namespace facefinder
