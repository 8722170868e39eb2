#pragma once
// choice_box: a question with up to three answers, asked over the window it serves as its file
// dialogs are (tied to it, modal, centered over it): "Save the corrections?" Save, Discard, Cancel.
// Esc and the close box give the last answer (the one that changes nothing); Return the first.

#include <dlib/gui_widgets.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace facefinder
{
class choice_box : public dlib::drawable_window
{
public:
    // Builds the box hidden; it is shown over `owner`, which must outlive it.
    explicit choice_box(dlib::base_window& owner);
    ~choice_box() override;

    // Shows `text` with one button per answer, left to right, replacing any question asked before.
    //   requires: 1 to 3 answers.
    //   ensures:  a button hides the box and calls `on_answer` with its index, on the GUI event
    //             thread, once; Esc and the close box answer with the last index.
    void ask(const std::string& title, const std::string& text, const std::vector<std::string>& answers,
             std::function<void(std::size_t)> on_answer);

    // Whether the box is shown, waiting for an answer.
    bool is_open() const { return open; }

private:
    on_close_return_code on_window_close() override;
    void on_keydown(unsigned long key, bool is_printable, unsigned long state) override;
    void answer(std::size_t index);

    dlib::base_window& owner;
    bool open = false;
    std::size_t answer_count = 0;
    std::function<void(std::size_t)> answered;
    dlib::label lbl_text;
    std::vector<std::unique_ptr<dlib::button>> buttons;
};
} // namespace facefinder
