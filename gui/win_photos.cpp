// The window's photographs: a collection opened from a folder, several files or a dataset, the
// one shown, moving between them, and the next one searched ahead while the window is idle.

#include "batch/admission.h"
#include "batch/photo_search.h"
#include "dataset/dataset_file.h"
#include "gui/file_names.h"
#include "gui/recovery.h"
#include "gui/shown_text.h"
#include "gui/text_fitting.h"
#include "gui/win.h"
#include "gui/window_font.h"
#include "photo_io/orientation.h"
#include "platform/memory_info.h"

#include <iostream>

namespace facefinder
{
namespace
{
// Opening photographs replaces the collection and shows its current one, and stepping moves within
// it; both go through show_collected. That takes a search already done ahead, adopts one still
// running, starts a new search, or only loads the photograph when its boxes are known. Searches
// ahead run on search_thread and come back as a posted ahead_ended, which shows the result, keeps
// it in ahead_found or starts the search that was queued behind it. collection_number marks
// results that belong to a collection since replaced.
constexpr long photo_text_right_margin_px = 5;

bool same_scales(search_scales a, search_scales b)
{
    return a.find_small == b.find_small && a.find_very_small == b.find_very_small;
}
} // namespace

// A search ahead, done on the search thread and kept until its photograph is shown.
struct win::found_ahead
{
    // A result is used only when collection, index and scales all match what is about to be shown.
    unsigned collection = 0;
    std::size_t index = 0;
    std::string path;
    search_scales scales;
    bool usable = false; // read and searched to the end
    photo_header header;
    unsigned orientation = 1;
    dlib::array2d<dlib::rgb_pixel> upright;
    std::unique_ptr<recomposable_search> finder;
    face_list faces;
};

// Collects into a local first, so that a failure or an empty result leaves the photographs now
// open untouched. `paths` must hold at least one path, as the message names the first.
void win::open_photos(const std::vector<std::string>& paths)
{
    photo_collection opened;
    try
    {
        opened = collect_photos(paths);
    }
    catch (const std::exception& e)
    {
        note(std::string("Not opened: ") + e.what());
        return;
    }
    if (opened.empty())
    {
        note("Not opened: no photograph in " + paths.front());
        return;
    }
    photos = std::move(opened);
    ++collection_number; // what is searched ahead for the photographs before is of no use
    ahead_found.reset();
    adopt_ahead = false;
    show_collected(photos.current_index());
}

void win::on_open_folder()
{
    if (input_held())
        return;
    ask_unsaved(
        [this] {
            ask_file(folder_dialog, [this](const std::vector<std::string>& chosen) { open_photos(chosen); });
        });
}

void win::on_drop(const std::vector<std::string>& paths)
{
    if (input_held())
        return;
    // The paths are copied into the callback, since the user may answer the question after this
    // call has returned.
    ask_unsaved([this, paths] { open_photos(paths); });
}

void win::on_next_photo()
{
    step_photo(1);
}

void win::on_previous_photo()
{
    step_photo(-1);
}

// True even when there is no photograph that way: at either end of the collection the key is still
// used up and does not reach the widgets.
bool win::photo_key(unsigned long key, bool is_printable, unsigned long state)
{
    if (state & (KBD_MOD_CONTROL | KBD_MOD_ALT))
        return false;
    if ((!is_printable && (key == KEY_RIGHT || key == KEY_PAGE_DOWN)) || (is_printable && key == ' '))
        step_photo(1);
    else if (!is_printable && (key == KEY_LEFT || key == KEY_PAGE_UP || key == KEY_BACKSPACE))
        step_photo(-1);
    else
        return false;
    return true;
}

void win::step_photo(long step)
{
    if (input_held() || !photos.has_step(step))
        return;
    show_collected(photos.step_index(step));
}

void win::show_collected(std::size_t index)
{
    // Comes first, because show_position and current_photo below read the new place.
    photos.move_to(index);
    show_position();
    const collected_photo& photo = photos.current_photo();
    if (ahead_found && ahead_found->collection == collection_number && ahead_found->index == index &&
        same_scales(ahead_found->scales, chosen_scales()))
    {
        // Taken out of ahead_found because showing it moves its finder and faces away: a result
        // can be shown once only.
        std::shared_ptr<found_ahead> found = std::move(ahead_found);
        show_found_ahead(found);
        search_ahead_when_idle();
        return;
    }
    if (ahead_running && ahead_index == index)
    {
        // Already being searched: that search becomes the window's.
        adopt_ahead = true;
        show_searching();
        return;
    }
    if (!photo.has_boxes)
    {
        process_image(photo.path);
        return;
    }
    // Boxes known (a dataset's, or found before): shown as they are, nothing searched.
    const search_scales scales = chosen_scales();
    const std::size_t shown = index;
    const unsigned collection = collection_number;
    start_search(
        [this, path = photo.path, scales, shown, collection]
        {
            return load_photo(path, scales,
                              [this, shown, collection](const photograph&) -> search_outcome
                              {
                                  return [this, shown, collection]
                                  {
                                      // This runs after the file was read. If the collection or
                                      // the place in it has changed since, the current
                                      // photograph's boxes would be turned with another
                                      // photograph's orientation and size.
                                      if (collection != collection_number || shown != photos.current_index())
                                          return;
                                      show_collected_boxes(photos.current_photo().boxes);
                                  };
                              });
        });
}

void win::show_position()
{
    // Many: where the user is, whether or not that photograph could be shown. One: the photograph
    // shown (a Load that fails leaves the one before on screen, and named).
    photo_text = photos.many() ? position_text(photos.current_index(), photos.size()) + "  " +
                                     last_name(photos.current_photo().path)
                               : last_name(current_file);
    unsigned long width = 0;
    unsigned long height = 0;
    get_size(width, height);
    // Up to the zoom shown at the row's end, when there is room for it.
    const long end = lbl_zoom.left() > lbl_photo.left() ? lbl_zoom.left() : static_cast<long>(width);
    // With the label at 200 and the zoom at 500, the room is 500 - 200 - 5 = 295 pixels. In a
    // narrow window it can be negative, which the cast below would turn into a huge width, hence
    // the 0 there.
    const long room = end - lbl_photo.left() - photo_text_right_margin_px;
    lbl_photo.set_text(to_utf32(shorten_middle(
        shown_text(photo_text), room > 0 ? static_cast<unsigned long>(room) : 0, window_font_width)));
}

// The boxes on screen are in upright pixels, while a collection keeps them in the file's own, so
// each is turned back by the current orientation. photo_size is the size as displayed, the space
// these rectangles come from.
std::vector<face_box> win::stored_face_boxes() const
{
    std::vector<face_box> stored;
    for (const face_box& box : boxes)
        stored.push_back(
            {stored_rectangle(box.rect, current_orientation, photo_size.width, photo_size.height), box.ignore,
             box.by_hand});
    return stored;
}

// The reverse of stored_face_boxes, so it takes the header's size and not photo_size. The
// photograph must be loaded already, as its orientation and header are used here.
void win::show_collected_boxes(const std::vector<face_box>& stored)
{
    faces.clear();
    boxes.clear();
    for (const face_box& box : stored)
    {
        const dlib::rectangle upright =
            upright_rectangle(box.rect, current_orientation, current_header.width, current_header.height);
        faces.push_back(upright);
        boxes.push_back({upright, box.ignore, box.by_hand});
    }
    // Only after the boxes are replaced: the selection is an index into them.
    edits.start_over();
    show_boxes();
    show_count();
}

void win::record_faces(bool edited)
{
    // The collection moves to a photograph before that photograph is loaded. Until then, or if
    // loading fails, the boxes on screen are another's and must not be recorded under its path.
    if (photos.empty() || photos.current_photo().path != current_file)
        return;
    photos.record(photos.current_index(), stored_face_boxes(), edited);
    write_recovery();
}

bool win::showing_collected_boxes() const
{
    return !photos.empty() && photos.current_photo().path == current_file &&
           photos.current_photo().has_boxes && !current_search_cancelled;
}

void win::search_ahead_when_idle()
{
    // Can be called at any time: it does nothing unless the window is idle and a next photograph
    // exists.
    if (searching || ahead_running || dialog_held() || photos.empty() || !photos.has_step(1))
        return;
    const std::size_t index = photos.step_index(1);
    const collected_photo& next = photos.at(index);
    if (next.has_boxes || (ahead_found && ahead_found->collection == collection_number &&
                           ahead_found->index == index && same_scales(ahead_found->scales, chosen_scales())))
        return;
    // Shared by the thread that fills it and the event that hands it over, so it lives until both
    // are done with it.
    auto found = std::make_shared<found_ahead>();
    found->collection = collection_number;
    found->index = index;
    found->path = next.path;
    found->scales = chosen_scales();
    ahead_running = true;
    ahead_index = index;
    if (search_thread.joinable())
        search_thread.join(); // it has ended: it posted its last event before this one
    // After the join, so that a cancel meant for the previous search neither stops this one nor is
    // withdrawn while that one still runs.
    cancel.reset();
    search_thread = std::thread(
        [this, found]
        {
            try
            {
                auto admission = admit_photograph(found->path, found->scales, false, memory_for_searches(),
                                                  default_max_pixels);
                if (auto* admitted = std::get_if<admitted_photograph>(&admission))
                {
                    admitted->photo.decode_upright(found->upright);
                    found->header = admitted->photo.header();
                    found->orientation = admitted->photo.orientation();
                    found->finder = std::make_unique<recomposable_search>(
                        admitted->photo, found->scales.find_small, found->scales.find_very_small);
                    found->finder->find_faces(found->faces, &cancel);
                    // Set last: a photograph not admitted, or an exception on the way, leaves it
                    // false.
                    found->usable = true;
                }
            }
            catch (const std::exception&)
            {
                // Cancelled, or the photograph cannot be searched: it is searched again when shown,
                // and then says why in the window's words.
            }
            // Outside the try, so that a failure is posted too. Without this event ahead_running
            // would stay true and no further search ahead would start.
            post([this, found] { ahead_ended(found); });
        });
}

void win::ahead_ended(const std::shared_ptr<found_ahead>& found)
{
    ahead_running = false;
    const bool current_collection = found->collection == collection_number;
    if (adopt_ahead)
    {
        adopt_ahead = false;
        if (found->usable && current_collection)
        {
            show_found_ahead(found);
            end_search();
            return;
        }
        // A search queued meanwhile goes before repeating this one.
        if (!queued_search)
        {
            // Esc or closing stopped it while the user waited for it.
            if (cancel.requested())
            {
                note("Search cancelled");
                end_search();
                return;
            }
            queued_search = [this, path = found->path, scales = chosen_scales()]
            { return load_and_search(path, scales); };
        }
    }
    // Kept for show_collected to find; a result for a replaced collection is dropped here.
    if (found->usable && current_collection)
        ahead_found = found;
    if (queued_search)
    {
        std::function<search_outcome()> job = std::move(queued_search);
        // A moved-from std::function is not guaranteed to be empty, and the tests of queued_search
        // rely on it being so.
        queued_search = nullptr;
        run_search(std::move(job));
    }
}

void win::show_found_ahead(const std::shared_ptr<found_ahead>& found)
{
    show_loaded(found->path, found->header, found->orientation, found->upright);
    show_found(std::move(found->finder), std::move(found->faces));
}

void win::write_collection(const std::string& path)
{
    try
    {
        write_dataset_file(path, photos.visited_images());
        // Reached only when the write did not throw: after a failure the photographs still count
        // as unsaved and the recovery file stays.
        photos.mark_saved();
        remove_recovery();
    }
    catch (const std::exception& e)
    {
        note(e.what());
    }
}
} // namespace facefinder
