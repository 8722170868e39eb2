// The window's searches: a photograph loaded, and the scale check boxes toggled.

#include "batch/admission.h"
#include "batch/photo_search.h"
#include "gui/win.h"
#include "gui/x11_hints.h"
#include "platform/memory_info.h"

#include <cstdio>
#include <iostream>
#include <memory>

namespace facefinder
{
namespace
{
const std::string searching_text = "Searching...";
const std::string cancelled_text = "Search cancelled";
const std::string cancelled_load_text =
    "Search cancelled: no faces shown (Load the photograph again to search it)";
// The File menu's items that a search greys.
constexpr unsigned long load_item = 0;
constexpr unsigned long save_item = 1;
constexpr std::size_t count_text_size = 100;
const std::string corrections_question = "Search again and lose the corrections of this photograph?";

void flip(dlib::check_box& box)
{
    if (box.is_checked())
        box.set_unchecked();
    else
        box.set_checked();
}

// The boxes marked ignore are not faces: they are named after the count.
std::string count_text(const std::vector<face_box>& boxes)
{
    char text[count_text_size];
    std::snprintf(text, sizeof text, "Faces found: %d", static_cast<int>(counted_faces(boxes)));
    const std::size_t ignored = boxes.size() - counted_faces(boxes);
    return ignored == 0 ? text : text + (" (" + std::to_string(ignored) + " ignored)");
}

// Why the photograph at `path` was not searched, in the window's words: the reader's reason, or
// the memory its search would need with the check box that would make it fit.
std::string refusal_text(const std::string& path, const photo_outcome& refused)
{
    switch (refused.failure)
    {
    case photo_failure::too_large:
    {
        // The window searches photographs of up to default_max_pixels; no box makes more fit.
        const search_scales scales = refused.refusal->scales;
        const char* advice = refused.refusal->allowed_pixels != 0 ? ""
                             : scales.find_very_small             ? " (uncheck \"Find very small faces\")"
                             : scales.find_small                  ? " (uncheck \"Find small faces\")"
                                                                  : "";
        return path + ": " + describe(*refused.refusal) + advice;
    }
    case photo_failure::out_of_memory:
        return path + ": out of memory while reading the photograph";
    default:
        return path + ": " + refused.detail;
    }
}
} // namespace

void win::process_image(const std::string& path)
{
    const search_scales scales = chosen_scales();
    start_search([this, path, scales] { return load_and_search(path, scales); });
}

win::search_outcome win::load_and_search(const std::string& path, search_scales scales)
{
    return load_photo(path, scales,
                      [this, scales](const photograph& photo)
                      {
                          return search(photo, scales,
                                        [this]
                                        {
                                            current_search_cancelled = true;
                                            set_label(cancelled_load_text);
                                        });
                      });
}

win::search_outcome win::load_photo(const std::string& path, search_scales scales,
                                    std::function<search_outcome(const photograph&)> then)
{
    // Read once and judged by its header before a decoder is given a chance to take all the memory.
    auto admission = admit_photograph(path, scales, false, memory_for_searches(), default_max_pixels);
    if (const auto* refused = std::get_if<photo_outcome>(&admission))
        return [this, text = "Not loaded: " + refusal_text(path, *refused)] { note(text); };
    const photograph& photo = std::get<admitted_photograph>(admission).photo;
    auto upright = std::make_shared<dlib::array2d<dlib::rgb_pixel>>();
    try
    {
        photo.decode_upright(*upright);
    }
    catch (const std::exception& e)
    {
        return [this, text = "Not loaded: " + path + ": " + e.what()] { note(text); };
    }
    if (photo.header().frames > 1)
        std::cerr << "Note: " << path << " is animated (" << photo.header().frames
                  << " frames); its first frame is shown and searched" << std::endl;
    post([this, path, header = photo.header(), orientation = photo.orientation(), upright]
         { show_loaded(path, header, orientation, *upright); });
    return then(photo);
}

void win::show_loaded(const std::string& path, const photo_header& header, unsigned orientation,
                      const dlib::array2d<dlib::rgb_pixel>& upright)
{
    current_file = path;
    show_position();
    current_header = header;
    current_orientation = orientation;
    current_search_cancelled = false;
    finder.reset(); // the faces shown belong to the photograph going away
    faces.clear();
    take_found_faces();
    show_photo(upright);
}

win::search_outcome win::search(const photograph& photo, search_scales scales, search_outcome if_cancelled)
{
    struct found
    {
        std::unique_ptr<recomposable_search> finder;
        face_list faces;
    };
    auto result = std::make_shared<found>();
    try
    {
        result->finder =
            std::make_unique<recomposable_search>(photo, scales.find_small, scales.find_very_small);
        result->finder->find_faces(result->faces, &cancel);
    }
    catch (const search_cancelled&)
    {
        return if_cancelled;
    }
    catch (const std::exception& e)
    {
        return [this, reason = std::string(e.what())] { drop_faces(reason); };
    }
    return [this, result] { show_found(std::move(result->finder), std::move(result->faces)); };
}

void win::show_found(std::unique_ptr<recomposable_search> found_by, face_list found)
{
    finder = std::move(found_by);
    faces = std::move(found);
    take_found_faces();
    show_count();
    record_faces(false);
}

void win::search_again(dlib::check_box& toggled)
{
    const search_scales scales = chosen_scales();
    // Cancelled, the toggle is undone: the faces shown are still those of the boxes as they were.
    search_outcome undo_toggle = [this, &toggled]
    {
        flip(toggled);
        note(cancelled_text);
    };
    start_search(
        [this, path = current_file, scales, undo_toggle]() -> search_outcome
        {
            try
            {
                return search(photograph(path), scales, undo_toggle);
            }
            catch (const std::exception& e)
            {
                return [this, reason = path + ": " + e.what()] { drop_faces(reason); };
            }
        });
}

void win::start_search(std::function<search_outcome()> job)
{
    // A preview of the faces hidden ends with the photograph it was of.
    end_hiding_preview();
    show_searching();
    // The photograph asked for outranks the one searched ahead: that stops at its next level.
    if (ahead_running)
    {
        cancel.request();
        queued_search = std::move(job);
        return;
    }
    run_search(std::move(job));
}

void win::show_searching()
{
    searching = true;
    mbar.menu(0).disable_menu_item(load_item);
    mbar.menu(0).disable_menu_item(save_item);
    set_label(searching_text);
    show_busy_pointer(native_handle(), true);
}

void win::run_search(std::function<search_outcome()> job)
{
    if (search_thread.joinable())
        search_thread.join();
    cancel.reset();
    search_thread = std::thread(
        [this, job = std::move(job)]
        {
            search_outcome shown = job();
            post(
                [this, shown]
                {
                    shown();
                    end_search();
                });
        });
}

void win::end_search()
{
    if (search_thread.joinable())
        search_thread.join(); // it has posted this as its last step
    searching = false;
    mbar.menu(0).enable_menu_item(load_item);
    mbar.menu(0).enable_menu_item(save_item);
    show_busy_pointer(native_handle(), false);
    search_ahead_when_idle();
}

void win::cancel_search()
{
    cancel.request();
}

// Hands an action from the search thread to the thread that handles the window's events. The
// action is queued before the event is triggered, so the event that announces it cannot arrive
// first.
void win::post(std::function<void()> action)
{
    {
        std::lock_guard<std::mutex> guard(posted_lock);
        posted.push_back(std::move(action));
    }
    trigger_user_event(this, 0);
}

// Runs the queued actions in the order they were posted. One event may run several actions, and a
// later event then finds the queue empty and does nothing.
void win::on_user_event(void* p, int i)
{
    if (p != this)
    {
        drawable_window::on_user_event(p, i);
        return;
    }
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard<std::mutex> guard(posted_lock);
        // Swapped out so the actions run without the lock: the search thread can go on posting
        // meanwhile, and an action may itself post.
        actions.swap(posted);
    }
    for (const std::function<void()>& action : actions)
        action();
}

search_scales win::chosen_scales() const
{
    return {cb_small.is_checked(), cb_very_small.is_checked()};
}

void win::on_small_toggled()
{
    confirm_scales(cb_small, finder && finder->searched_small());
}

void win::on_very_small_toggled()
{
    confirm_scales(cb_very_small, finder && finder->searched_very_small());
}

void win::confirm_scales(dlib::check_box& toggled, bool scale_searched)
{
    if (!finder || !edits.corrected())
    {
        update_scales(toggled, scale_searched);
        return;
    }
    scales_question.ask(corrections_question,
                        [this, &toggled, scale_searched](bool yes)
                        {
                            if (yes)
                                update_scales(toggled, scale_searched);
                            else
                                flip(toggled);
                        });
}

void win::update_scales(dlib::check_box& toggled, bool scale_searched)
{
    // No search to build on (none yet, or the last one failed): the box only keeps its state
    // for the next load. Boxes read from a dataset are searched for when the user asks so.
    if (!finder && !showing_collected_boxes())
        return;
    if (!scale_searched)
    {
        const std::optional<too_large> refusal =
            check_fits(current_header, chosen_scales(), false, memory_for_searches());
        if (!refusal)
            search_again(toggled);
        else
        {
            flip(toggled);
            photo_outcome refused;
            refused.failure = photo_failure::too_large;
            refused.refusal = refusal;
            note("Not searched: " + refusal_text(current_file, refused));
        }
        return;
    }
    try
    {
        faces.clear();
        finder->recompose_faces(faces, cb_small.is_checked(), cb_very_small.is_checked());
        take_found_faces();
        show_count();
        record_faces(false);
    }
    catch (const std::exception& e)
    {
        drop_faces(e.what());
    }
}

void win::show_count()
{
    set_label(count_text(boxes));
}

void win::note(const std::string& text)
{
    std::cerr << text << std::endl;
    // Before any photograph was shown there is no count to keep.
    set_label(current_file.empty() ? text : count_text(boxes) + ". " + text);
}

void win::drop_faces(const std::string& reason)
{
    finder.reset();
    faces.clear();
    take_found_faces();
    std::cerr << reason << std::endl;
    set_label(reason);
}
} // namespace facefinder
