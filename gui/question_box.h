#pragma once
// question_box: a question the window asks before it does something that cannot be taken back,
// answered Yes or No, in a small dialog of its own over the window (modal: the window holds its
// input while the question is open, as it does for the file dialogs).
//
// Keys: Return or y answer Yes; Esc, n and the close box answer No.
//
// THREAD SAFETY: as dlib's windows; ask and the answer run on the GUI event thread.

#include <dlib/gui_widgets.h>

#include <functional>
#include <string>

namespace facefinder
{
class question_box : public dlib::drawable_window
{
public:
    // Builds the dialog hidden, titled `title`; it is shown over `owner`, which must outlive it.
    question_box(dlib::base_window& owner, const std::string& title);
    ~question_box() override;

    // Shows `question` (one line) over the owner, replacing any question still open.
    //   ensures: on an answer the dialog hides and calls `on_answer` once, with true for Yes.
    void ask(const std::string& question, std::function<void(bool)> on_answer);

    // Whether a question is shown, waiting for its answer.
    bool is_open() const { return open; }

private:
    on_close_return_code on_window_close() override;
    void on_keydown(unsigned long key, bool is_printable, unsigned long state) override;
    void answer(bool yes);

    dlib::base_window& owner;
    bool open = false;
    std::function<void(bool)> answered;
    dlib::label lbl_question;
    dlib::button btn_yes;
    dlib::button btn_no;
};
} // namespace facefinder
