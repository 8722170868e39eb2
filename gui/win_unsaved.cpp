// Work not saved yet: asked about before it would be lost (Quit, the close box, opening other
// photographs), kept in the recovery file as it goes, and offered again after a crash.

#include "gui/recovery.h"
#include "gui/win.h"

#include <iostream>

namespace facefinder
{
namespace
{
const std::string unsaved_title = "Unsaved corrections";
const std::string recovery_title = "Recover unsaved work";
// The values are the buttons' places, counted from 0, in the list ask_unsaved() hands to
// question.ask, so the two orders must change together.
enum unsaved_answer : std::size_t
{
    answer_save,
    answer_discard,
    answer_cancel,
};
enum recovery_answer : std::size_t
{
    answer_recover,
    answer_forget,
};
} // namespace

// Runs `then` at once when nothing is unsaved, otherwise only after Discard or a save that worked;
// Cancel drops it.
void win::ask_unsaved(std::function<void()> then)
{
    if (!photos.unsaved())
    {
        then();
        return;
    }
    // With 3 images the question begins "The boxes of the 3 photographs visited are not saved.";
    // with 1 the number is left out.
    const std::size_t count = photos.visited_images().size();
    const std::string visited =
        count == 1 ? "the photograph shown are" : "the " + std::to_string(count) + " photographs visited are";
    question.ask(unsaved_title, "The boxes of " + visited + " not saved. Save them as a dataset first?",
                 {"Save...", "Discard", "Cancel"},
                 [this, then](std::size_t answer)
                 {
                     if (answer == answer_save)
                         ask_file(save_dialog,
                                  [this, then](const std::vector<std::string>& chosen)
                                  {
                                      write_dataset_xml(chosen.front());
                                      // Work still marked unsaved after the write means it was not
                                      // saved, so `then`, which may close the window, is not run.
                                      if (!photos.unsaved())
                                          then();
                                  });
                     else if (answer == answer_discard)
                     {
                         // Marked before `then` runs, so that it finds nothing unsaved; the
                         // recovery file goes too, or the next run would offer the discarded work.
                         photos.mark_saved();
                         remove_recovery();
                         then();
                     }
                 });
}

void win::on_quit()
{
    if (dialog_held())
        return;
    ask_unsaved([this] { close_window(); });
}

dlib::base_window::on_close_return_code win::on_window_close()
{
    if (!photos.unsaved())
        return CLOSE_WINDOW;
    if (!dialog_held())
        ask_unsaved([this] { close_window(); });
    // The window stays open for now: the answer's callback closes it through close_window().
    return DO_NOT_CLOSE_WINDOW;
}

void win::write_recovery()
{
    // While recovery_pending is set the file still holds the earlier run's work, which a write
    // here would replace.
    if (recovery_pending || !photos.unsaved())
        return;
    try
    {
        save_recovery(photos.visited_images());
    }
    catch (const std::exception& e)
    {
        // The work itself is not lost; only its copy for a crash is, and the user is told.
        std::cerr << "Recovery file not written: " << e.what() << std::endl;
    }
}

void win::offer_recovery()
{
    if (!recovery_pending)
        return;
    post(
        [this]
        {
            question.ask(recovery_title,
                         "A run before this one ended without saving its work (" + recovery_file() +
                             "). Open that work again?",
                         {"Open it", "Discard it"},
                         [this](std::size_t answer)
                         {
                             // Cleared first, as write_recovery() below returns early while it is
                             // set. Opened work is marked unsaved so that it is written to the
                             // recovery file again.
                             recovery_pending = false;
                             if (answer == answer_recover)
                             {
                                 open_photos({recovery_file()});
                                 photos.mark_unsaved();
                             }
                             else
                                 remove_recovery();
                             write_recovery();
                         });
        });
}
} // namespace facefinder
