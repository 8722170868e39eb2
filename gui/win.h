#pragma once
// win: the main window. File menu (Load, Save XML, Export with faces hidden, Quit), the two scale
// check boxes, the photograph with one opaque red rectangle per face, and the count label under it.
// The `h` key previews on the display the faces hidden as an export hides them (win_export.cpp).
//
// Invariant after every action: `faces` are the faces of `current_file` found by `finder`, the
// display shows that photograph with exactly one overlay per face, and the label reads
// "Faces found: N" (followed by a note when a later action failed but kept these faces).
// When a search fails, `finder`, `faces` and the overlays are emptied and the label shows why.
//
// A photograph larger than the display is shown whole, zoomed out with the display's own steps,
// when it is loaded and when the window is resized (unless the user has zoomed since, with Ctrl +
// mouse wheel); the boxes stay in photograph pixels. The file dialogs are modal: while one is
// open the window takes no input, and both open in the folder of the file last chosen in either.
//
// A search can be cancelled: Esc stops it at its next level and nothing it found is shown. A
// cancelled load leaves its photograph shown without faces (the label says so, and Save XML
// refuses to write it as if it had none); a cancelled check box goes back to its state before, with
// the faces it had. Quit and the close box cancel a search too, so that the program ends promptly.
//
// The boxes shown (`boxes`) start as the search's faces and are corrected by hand (box_edits.h):
// shift+drag draws a box, a click selects one, a drag moves the selected box or, on its edges,
// resizes it, Delete removes it, i marks it to be ignored, Ctrl+Z undoes and Ctrl+Shift+Z redoes.
// The label counts the boxes not marked ignore; Save XML writes the boxes as they are. A check box
// toggled on a corrected photograph asks before a search's faces replace the corrections.

#include "batch/face_copies.h"
#include "engine/search_cancel.h"
#include "gui/box_edits.h"
#include "gui/choice_box.h"
#include "gui/drop_target.h"
#include "gui/face_box.h"
#include "gui/file_dialog.h"
#include "gui/photo_collection.h"
#include "gui/photo_fit.h"
#include "gui/question_box.h"
#include "gui/recomposable_search.h"

#include <dlib/gui_widgets.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace facefinder
{
class win : public dlib::drawable_window
{
public:
    // Builds the window hidden, 800 x 600, "Find small faces" checked, named as the desktop entry
    // names it (x11_hints.h: name_program_window).
    //   throws: dlib::gui_error when there is no X display to talk to.
    win();
    ~win() override;

    // Loads the photograph at `path`, shows it and searches it with a new recomposable_search built
    // from `path` and both check boxes, on the search thread: returns once the search has started
    // (the window busy until it ends). Handles every std::exception itself:
    //   - an unreadable or non-image file, a JPEG cut short, and a photograph whose search at the
    //     checked scales would not fit in memory (known from its header) keep everything as it
    //     was and add a note to the label;
    //   - a failed build or search shows the new photograph with no faces and the error text.
    void process_image(const std::string& path);

    // Writes the dataset file of `current_file` with `boxes` (those to ignore marked so), in the
    // coordinates of its stored pixels, to `path` (by the rules of save_file); a failure, or a
    // photograph whose search was cancelled, is shown in the label and leaves the window otherwise
    // unchanged.
    void write_dataset_xml(const std::string& path);

    // Opens the photographs of `paths` (collect_photos) in place of those open, and shows the
    // first (a dataset's last): one photograph as process_image; many with their position and
    // name shown, next and previous by keys and by the File menu. Each is searched when first
    // shown (a dataset's keep their boxes until a check box asks for a search), and the next one
    // ahead while the window is idle. Nothing openable in them: a note in the label, nothing else
    // changes.
    void open_photos(const std::vector<std::string>& paths);

    // When a run before ended without saving its work (it crashed or was killed), asks whether to
    // open that work again (recovery.h); called once the window is shown.
    void offer_recovery();

private:
    void on_window_resized() override;
    void on_mouse_down(unsigned long btn, unsigned long state, long x, long y, bool is_double_click) override;
    void on_mouse_move(unsigned long state, long x, long y) override;
    void on_mouse_up(unsigned long btn, unsigned long state, long x, long y) override;
    void on_wheel_up(unsigned long state) override;
    void on_wheel_down(unsigned long state) override;
    void on_keydown(unsigned long key, bool is_printable, unsigned long state) override;
    void on_string_put(const std::wstring& text) override;

    void on_load();
    void on_save_xml();
    // File > Export with faces hidden (win_export.cpp): the photograph shown, with every box shown
    // (`boxes`, ignored ones too) hidden in `style`, written to the file chosen by the rules of
    // face_copies.h; with several photographs open, each one that has boxes, into the folder chosen
    // (export_all_hidden).
    void add_export_menu();
    void on_export(hiding_style style);
    void export_hidden(const std::string& path);
    // Every photograph of `photos` that has boxes (as recorded: corrected, searched or a dataset's),
    // written into `folder` under the name picture_namer gives its copy; the label says how many
    // were written, how many were left out not yet searched, and names the first failure.
    void export_all_hidden(const std::string& folder);
    // The preview (the `h` key): the next style of hide_faces over the faces shown, then none.
    void toggle_hiding_preview();
    void show_hiding_preview(std::optional<hiding_style> style);
    // Shows the photograph as it is again (before a search changes the faces).
    void end_hiding_preview();
    void on_small_toggled();
    void on_very_small_toggled();

    // Many photographs (win_photos.cpp).
    void on_open_folder();
    void on_next_photo();
    void on_previous_photo();
    // Keys that move between the photographs or open them; whether `key` was one.
    bool photo_key(unsigned long key, bool is_printable, unsigned long state);
    void step_photo(long step);
    void show_collected(std::size_t index);
    void show_position();
    // The boxes shown, in the stored pixels of current_file (as saved).
    std::vector<face_box> stored_face_boxes() const;
    // `stored` (stored pixels) shown as the boxes of the photograph shown, as a dataset had them.
    void show_collected_boxes(const std::vector<face_box>& stored);
    // The faces shown become those of the collection's photograph shown, when it is current_file.
    void record_faces(bool edited);
    // Whether the photograph shown has boxes from the collection that no search made (a dataset's).
    bool showing_collected_boxes() const;
    // The next photograph searched on the search thread while the window is idle.
    struct found_ahead;
    void search_ahead_when_idle();
    void ahead_ended(const std::shared_ptr<found_ahead>& found);
    void show_found_ahead(const std::shared_ptr<found_ahead>& found);
    void write_collection(const std::string& path);

    // Unsaved work (win_unsaved.cpp): `then` runs once nothing is unsaved, or after the user said
    // to save it (and it was saved) or to discard it; not at all when the user cancels.
    void ask_unsaved(std::function<void()> then);
    void on_quit();
    on_close_return_code on_window_close() override;
    // The recovery file rewritten for the work not saved (nothing while one from before is offered).
    void write_recovery();

    // Files or folders dropped on the window (drop_target.h): opened as named on the command line,
    // once unsaved work is asked about; dropped while a dialog or a search holds the window, nothing.
    void on_drop(const std::vector<std::string>& paths);

    // Asks `dialog` for files (one, unless it takes several) and hands them to `use`, unless a
    // dialog is open already.
    void ask_file(file_dialog& dialog, std::function<void(const std::vector<std::string>&)> use);
    // Whether clicks and keys are to be dropped: a search is running, or a file dialog is open (it
    // is then brought back on top of the window).
    bool input_held();
    // Whether a file dialog or a question is open (it is then brought back on top of the window).
    bool dialog_held();

    // Shows `photo` on the display, whole when it is larger than the display.
    void show_photo(const dlib::array2d<dlib::rgb_pixel>& photo);
    void fit_photo();
    // fit_photo for the display's new size, unless the user has zoomed since the last fit.
    void refit_photo();

    // The searches run on a thread of their own (search_thread), one at a time: while one runs
    // the label says so, the pointer is busy, Load and Save XML are greyed, and clicks and keys are
    // dropped (input_held) except those of the menu bar (for Quit) and Esc (cancel_search). What
    // they find is handed to the window's event handling by post, in order, and shown there, so
    // the window's state is only ever changed by its own events.
    //
    // Runs `job` on the search thread; the search ends in the event that shows what the job
    // returns, so that no click is dropped after the result is seen.
    using search_outcome = std::function<void()>;
    void start_search(std::function<search_outcome()> job);
    void end_search();
    // Stops the running search at its next level (see search_cancel.h).
    void cancel_search();
    // On the search thread: process_image's work, and a new recomposable_search for `photo` at `scales`;
    // `if_cancelled` is what the window shows when the search is cancelled.
    search_outcome load_and_search(const std::string& path, search_scales scales);
    // Reads and shows the photograph at `path` (or notes why not), then does `then` with it.
    search_outcome load_photo(const std::string& path, search_scales scales,
                              std::function<search_outcome(const photograph&)> then);
    // Shows the photograph read: current_file becomes `path`, with no faces.
    void show_loaded(const std::string& path, const photo_header& header, unsigned orientation,
                     const dlib::array2d<dlib::rgb_pixel>& upright);
    // Shows the faces a search found, with its recomposable_search kept for the check boxes.
    void show_found(std::unique_ptr<recomposable_search> found_by, face_list found);
    // The window busy with a search (label, pointer, greyed items), before one runs.
    void show_searching();
    // Runs `job` on the search thread now (start_search waits for the search ahead to stop).
    void run_search(std::function<search_outcome()> job);
    search_outcome search(const photograph& photo, search_scales scales, search_outcome if_cancelled);
    // A search of current_file, read again, with both check boxes; `toggled` was just clicked and
    // goes back to its state before when the search is cancelled.
    void search_again(dlib::check_box& toggled);
    // Has `action` run with the window's events (under dlib's lock), after those posted before it.
    void post(std::function<void()> action);
    void on_user_event(void* p, int i) override;
    // The state of the two check boxes.
    search_scales chosen_scales() const;
    // `toggled` was just clicked; a search it would start that cannot run puts it back.
    void update_scales(dlib::check_box& toggled, bool scale_searched);
    void show_count();
    // Shows `text` in the label (as shown_text.h says), shortened in the middle to the window's
    // width (the whole of it stays for a wider window).
    void set_label(const std::string& text);
    void note(const std::string& text);
    void drop_faces(const std::string& reason);

    // Boxes by hand (win_boxes.cpp). `faces`, as the search found them, become `boxes`, with a
    // history of their own.
    void take_found_faces();
    // Draws `boxes` (and the box being drawn) on the display: found faces red, boxes drawn or
    // changed by hand, boxes to ignore (crossed) and the selected box each in a colour of its own.
    void show_boxes();
    // A key that edits the boxes (Delete, i, Ctrl+Z, Ctrl+Shift+Z): false when `key` is none.
    bool edit_key(unsigned long key, bool is_printable, unsigned long state);
    // After every edit: the boxes shown again, the count, and boxes_edited.
    void after_edit();
    // Called after every edit of `boxes` (win_edits.cpp).
    void boxes_edited();
    // The photograph's pixel under the window's point (x, y), and how many of its pixels a press
    // may miss an edge by, at the present zoom.
    dlib::point photo_point(long x, long y) const;
    long edge_slack() const;
    // Whether the pointer at (x, y) is on the photograph, as the display shows it.
    bool on_photo(long x, long y) const;
    // A press of a mouse button at (x, y), for the boxes.
    void press_boxes(unsigned long btn, unsigned long state, long x, long y);
    // A check box toggled on a corrected photograph: asks whether the search's faces may replace
    // the corrections, then carries on as update_scales, or puts the box back.
    void confirm_scales(dlib::check_box& toggled, bool scale_searched);

    // Desktop keys (win_keys.cpp): Ctrl+O, Ctrl+S, Ctrl+Q, + - 0 1 for the zoom, F1, and Alt with
    // a check box's underlined letter. False when `key` is none of them.
    bool desktop_key(unsigned long key, bool is_printable, unsigned long state);
    // The letters underlined in the check boxes' captions, for Alt.
    static constexpr char small_key = 's';
    static constexpr char very_small_key = 'v';
    void zoom_by(void (dlib::image_display::*step)());
    void zoom_actual_size();
    // The display's zoom of the photograph now (win_view.cpp).
    view_zoom display_zoom() const;
    // The zoom beside the check boxes, as the display shows the photograph now.
    void show_zoom();
    void show_about();

    std::unique_ptr<recomposable_search> finder;
    dlib::menu_bar mbar;
    dlib::image_display display;
    dlib::check_box cb_small;
    dlib::check_box cb_very_small;
    dlib::label lbl_faces;
    dlib::label lbl_zoom;
    std::string current_file;
    // How current_file's pixels are turned to be seen upright (orientation.h): the display,
    // photo_size and `faces` are upright, the saved boxes are in the stored pixels' terms.
    unsigned current_orientation = 1;
    photo_header current_header; // as stored, for the memory a search at other scales needs
    face_list faces;
    std::vector<face_box> boxes; // as shown: `faces`, then as corrected
    box_edits edits{boxes};
    file_dialog load_dialog;
    file_dialog save_dialog;
    file_dialog export_dialog;
    file_dialog export_folder_dialog; // with several photographs open
    dlib::popup_menu export_menu;
    hiding_style export_style = hiding_style::blur;
    std::optional<hiding_style> preview_style; // shown on the display; none: the photograph as it is
    question_box scales_question;
    std::string dialog_folder; // the folder of the file last chosen in either dialog
    view_extent photo_size;    // of the photograph shown, upright
    view_extent fitted_size;   // the photograph's size on screen as last fitted

    std::string label_text; // in full; the label may show it shortened

    std::thread search_thread;
    bool searching = false;                // changed by the window's events only
    search_cancel cancel;                  // of the running search
    bool current_search_cancelled = false; // current_file is shown, but its search was cancelled
    std::mutex posted_lock;
    std::vector<std::function<void()>> posted;

    photo_collection photos;
    unsigned collection_number = 0; // changed when other photographs are opened
    file_dialog folder_dialog;
    dlib::label lbl_photo; // position and name of the photograph shown
    std::string photo_text;
    bool ahead_running = false;  // a search of a photograph not shown is on the search thread
    std::size_t ahead_index = 0; // of that search
    bool adopt_ahead = false;    // the photograph searched ahead is shown: its search is the window's
    std::function<search_outcome()> queued_search; // waits for the search ahead to stop
    std::shared_ptr<found_ahead> ahead_found;      // the last search ahead that ended
    choice_box question;
    bool recovery_pending = false; // a recovery file of a run before waits to be offered
    std::unique_ptr<drop_target> dropping;
};
} // namespace facefinder
