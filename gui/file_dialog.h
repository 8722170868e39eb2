#pragma once
// A file chooser built from dlib widgets: the dialog the window uses for File > Load and
// File > Save XML (dlib's own file boxes have fixed titles, no filters and no typed names, and
// appear at the screen's corner rather than over the window they serve).
//
// Names are shown as shown_text.h says (a name that is not UTF-8 with its stray bytes as \xHH, and
// typed so too) and used as the bytes they stand for.
//
// Layout: the folder shown ("Look in: ..."), its sub-folders (".." first; double-click enters)
// and its files that match the selected filter (click copies the name into the field,
// double-click confirms; Ctrl+click and Shift+click select several when the dialog takes several,
// the field then shows them quoted), the file-name field (Return = Ok), one radio button per filter, a
// status line, and Ok / Cancel (Yes / No while a question is asked). Esc and the close box cancel.
// Tab and Shift+Tab move the keyboard focus between the field and the buttons; Space or Return
// presses a focused button.

#include <dlib/gui_widgets.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace facefinder
{
struct file_filter
{
    std::string name;     // shown to the user, e.g. "Image"
    std::string patterns; // e.g. "*.jpg;*.png;" (see matches_patterns)
};

struct file_dialog_options
{
    std::string title;
    std::vector<file_filter> filters; // the first is selected each time the dialog opens
    bool file_must_exist = false;     // Ok on a missing file explains and keeps the dialog open
    bool ask_before_create = false;   // Ok on a missing file asks whether to create it
    bool several_files = false;       // Ctrl+click and Shift+click choose several files at once
    bool choose_folder = false;       // Ok with no name chooses the folder shown
};

class file_dialog : public dlib::drawable_window
{
public:
    // Builds the dialog hidden; it will be shown over `owner`, which must outlive it.
    //   requires: at least one filter.
    file_dialog(dlib::base_window& owner, const file_dialog_options& options);
    ~file_dialog() override;

    // Shows the dialog centered over its owner (kept whole on the screen, frame included) in
    // `start_folder`, or in the working directory when that is empty or cannot be listed (the
    // status line then says why), replacing any earlier request.
    //   ensures: on Ok, the dialog hides and calls `on_chosen` with the full path, on the GUI
    //            event thread, once; the chosen file's folder exists, and so does the file when
    //            file_must_exist (or the user agreed to create it when ask_before_create).
    //            Cancel, Esc and the close box hide it and call nothing. The dialog never
    //            changes the working directory.
    void ask(const std::string& start_folder, std::function<void(const std::string&)> on_chosen);
    // As ask, for a dialog with several_files: `on_chosen` gets every file chosen (one or more,
    // in the order listed); with choose_folder, the folder chosen.
    void ask_many(const std::string& start_folder,
                  std::function<void(const std::vector<std::string>&)> on_chosen);

    // Whether the dialog is shown, waiting for the user (from ask until it hides).
    bool is_open() const;

private:
    on_close_return_code on_window_close() override;
    void on_keydown(unsigned long key, bool is_printable, unsigned long state) override;
    void on_mouse_down(unsigned long btn, unsigned long state, long x, long y, bool is_double_click) override;

    // The keyboard focus (file_dialog_focus.cpp): stop 0 is the name field, then one per filter,
    // then the bottom row's two buttons, left to right. A stop other than the field is `focus`,
    // its widget drawn with a ring.
    std::size_t focus_stops() const;
    dlib::button& row_button(std::size_t stop);
    void clear_focus_ring();
    void focus_on(std::size_t stop);
    void move_focus(bool forward);
    // Presses the focused button; false when the focus is on the name field.
    bool press_focused();

    void place_over_owner();
    bool show_folder(const std::string& path);
    void select_filter(std::size_t index);
    void mark_filter(std::size_t index);
    void on_filter_click(dlib::toggle_button& clicked);
    void on_folder_double_click(unsigned long index);
    void on_file_click(unsigned long index);
    void on_file_double_click(unsigned long index);
    void on_ok();
    void on_cancel();
    void on_yes();
    void on_no();
    void choose(const std::string& path);
    void choose_all(const std::vector<std::string>& paths);
    // The names of the files selected in the list, and as the name field shows several.
    std::vector<dlib::ustring> selected_names() const;
    static dlib::ustring several_names_text(const std::vector<dlib::ustring>& names);
    void ask_question(const std::string& text);
    void end_question();
    void tell(const std::string& text);

    dlib::base_window& owner;
    const file_dialog_options options;
    bool open = false;
    std::string folder;
    std::size_t filter_index = 0;
    std::string pending_create;
    std::size_t focus = 0;
    std::function<void(const std::vector<std::string>&)> chosen_handler;

    dlib::label lbl_folder;
    dlib::label lbl_folders;
    dlib::label lbl_files;
    dlib::ulist_box lb_folders;
    dlib::ulist_box lb_files;
    dlib::label lbl_name;
    dlib::text_field tf_name;
    dlib::label lbl_type;
    std::vector<std::unique_ptr<dlib::radio_button>> rb_filters;
    dlib::label lbl_status;
    dlib::button btn_ok;
    dlib::button btn_cancel;
    dlib::button btn_yes;
    dlib::button btn_no;
};
} // namespace facefinder
