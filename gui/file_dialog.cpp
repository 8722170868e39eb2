/*
 * Lets the user pick a path from a folder list and a file list or by typing it, and hands it to a
 * handler. ask resets the dialog and shows the first folder that can be listed; show_folder then
 * changes the folder and both lists together. A file click merely fills the name field, so a
 * double click and Ok both end in on_ok, which opens a folder, explains a refusal, asks about
 * creating the file or calls choose. pending_create is non-empty just while that question is open,
 * and end_question clears it and brings the usual buttons back.
 */
#include "gui/file_dialog.h"

#include "gui/dialog_place.h"
#include "gui/file_names.h"
#include "gui/shown_text.h"
#include "gui/text_fitting.h"
#include "gui/window_font.h"
#include "gui/x11_hints.h"
#include "platform/working_directory.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace facefinder
{
namespace
{
constexpr unsigned long dialog_width_px = 520;
constexpr unsigned long dialog_height_px = 340;
constexpr long margin_px = 5;
constexpr long lists_top_px = 42;
// The lower rows are measured from the bottom edge: in a height of 340 the name field starts at
// 252, the filters at 282 and the buttons at 310.
constexpr long field_row_from_bottom_px = 88;
constexpr long type_row_from_bottom_px = 58;
constexpr long button_row_from_bottom_px = 30;
constexpr long field_left_px = 85;
constexpr long filter_gap_px = 15;
constexpr unsigned long button_width_px = 70;
constexpr unsigned long button_height_px = 26;
// The status line's text sits this far below the top of the buttons; wrapped, it grows upwards.
constexpr long status_offset_px = 4;
constexpr std::size_t status_lines_max = 2;

// The left edge of the leftmost button (Cancel, or Yes while a question is asked).
long leftmost_button_left_px()
{
    // 520 - 10 - 140 = 370; the right button then stands at 445, with one margin between the two
    // and one beside it.
    return static_cast<long>(dialog_width_px) - 2 * margin_px - 2 * static_cast<long>(button_width_px);
}

struct folder_listing
{
    std::vector<std::string> folders;
    std::vector<std::string> files;
};

bool is_hidden(const std::string& name)
{
    return !name.empty() && name[0] == '.';
}

// Lists the folders and the files that match `patterns`, without hidden names; the patterns do not
// apply to folders. When `error` is set on return, the listing may be incomplete and show_folder
// discards it.
folder_listing list_folder(const std::string& path, const std::string& patterns, std::error_code& error)
{
    folder_listing listing;
    // increment reports a failure through `error`, where ++ would throw. With
    // skip_permission_denied a folder that may not be read gives an empty list and no error.
    for (fs::directory_iterator it(path, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error))
    {
        const std::string name = it->path().filename().string();
        if (is_hidden(name))
            continue;
        std::error_code ignored; // an entry that vanished or cannot be read is simply not listed
        // Links are followed, so a link to a folder is listed among the folders.
        if (it->is_directory(ignored))
            listing.folders.push_back(name);
        else if (matches_patterns(name, patterns))
            listing.files.push_back(name);
    }
    std::sort(listing.folders.begin(), listing.folders.end(), name_before);
    std::sort(listing.files.begin(), listing.files.end(), name_before);
    // Put in after the sort, so that the way up stays first whatever the names are; the root has
    // no way up.
    if (path != "/")
        listing.folders.insert(listing.folders.begin(), "..");
    return listing;
}

// The names as shown (shown_text); a shown name reads back to its bytes with shown_name_bytes.
void load_list(dlib::ulist_box& box, const std::vector<std::string>& names)
{
    dlib::queue<dlib::ustring>::kernel_1a_c items;
    for (const std::string& name : names)
    {
        // dlib's queue takes an item by swapping it out of the argument, which therefore has to be
        // a variable.
        dlib::ustring shown = to_utf32(shown_text(name));
        items.enqueue(shown);
    }
    box.load(items);
}

std::string shown_name_bytes(const dlib::ustring& shown)
{
    return shown_bytes(to_utf8(shown));
}

// A path that cannot be examined counts as no folder, since the error is dropped; exists treats
// its errors the same way.
bool is_folder(const std::string& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

bool exists(const std::string& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

std::string last_name(const std::string& path)
{
    return fs::path(path).filename().string();
}
// Splits at ';' and drops empty pieces: "*.jpg;;*.png" gives "*.jpg" and "*.png".
std::vector<std::string> split_patterns(const std::string& patterns)
{
    std::vector<std::string> split;
    std::string::size_type start = 0;
    while (start < patterns.size())
    {
        // After the last ';' find returns npos, which min turns into the end of the string.
        const std::string::size_type end = std::min(patterns.find(';', start), patterns.size());
        if (end > start)
            split.push_back(patterns.substr(start, end - start));
        start = end + 1;
    }
    return split;
}

std::string filter_caption(const std::string& name, const std::vector<std::string>& patterns)
{
    std::string caption = name + " (";
    for (std::size_t i = 0; i < patterns.size(); ++i)
        caption += (i ? ";" : "") + patterns[i];
    return caption + ")";
}

// The caption with patterns left out from the middle, and "..." in their place, until it fits in
// `room`: its first types and its last stay readable.
std::string shortened_caption(const file_filter& filter, unsigned long room)
{
    const std::vector<std::string> all = split_patterns(filter.patterns);
    // Seven patterns start with 3 at the head and 3 at the tail, the fourth left out. The longer
    // side then loses one, the tail when they are equal: 3 and 2, 2 and 2, 2 and 1, 1 and 1.
    std::size_t head = all.size() / 2;
    std::size_t tail = all.size() - 1 - head; // one left out to begin with
    for (;;)
    {
        std::vector<std::string> shown(all.begin(), all.begin() + static_cast<long>(head));
        shown.push_back("...");
        shown.insert(shown.end(), all.end() - static_cast<long>(tail), all.end());
        const std::string caption = filter_caption(filter.name, shown);
        // With two patterns left the caption is returned even if it is still too wide, which also
        // ends the loop.
        if (window_font_width(caption) <= room || head + tail <= 2)
            return caption;
        (head > tail ? head : tail) -= 1;
    }
}

} // namespace

// Builds and lays out the widgets once; ask later resets just what use has changed. The false
// passed to drawable_window makes the window one that cannot be resized, on which the fixed
// positions rely.
file_dialog::file_dialog(dlib::base_window& owner_, const file_dialog_options& options_)
    : drawable_window(false), owner(owner_), options(options_), lbl_folder(*this), lbl_folders(*this),
      lbl_files(*this), lb_folders(*this), lb_files(*this), lbl_name(*this), tf_name(*this), lbl_type(*this),
      lbl_status(*this), btn_ok(*this), btn_cancel(*this), btn_yes(*this), btn_no(*this)
{
    set_size(dialog_width_px, dialog_height_px);
    set_title(options.title);
    for (dlib::drawable* shows_names :
         std::initializer_list<dlib::drawable*>{&lbl_folder, &lb_folders, &lb_files, &tf_name, &lbl_status})
        shows_names->set_main_font(window_font());

    const long width = static_cast<long>(dialog_width_px);
    const long height = static_cast<long>(dialog_height_px);
    const long half = width / 2;
    // 340 - 88 - 6 = 246, so the lists reach from 42 to 246 and end just above the name field.
    const long lists_bottom = height - field_row_from_bottom_px - 6;

    lbl_folder.set_pos(margin_px, margin_px);
    lbl_folders.set_text("Folders:");
    lbl_folders.set_pos(margin_px, lists_top_px - 16);
    lbl_files.set_text("Files:");
    lbl_files.set_pos(half + margin_px, lists_top_px - 16);
    lb_folders.set_pos(0, lists_top_px);
    lb_folders.set_size(half, lists_bottom - lists_top_px);
    lb_files.set_pos(half, lists_top_px);
    lb_files.set_size(width - half, lists_bottom - lists_top_px);

    const long field_top = height - field_row_from_bottom_px;
    lbl_name.set_text("File name:");
    lbl_name.set_pos(margin_px, field_top + 3);
    tf_name.set_pos(field_left_px, field_top);
    tf_name.set_width(width - field_left_px - margin_px);

    const long type_top = height - type_row_from_bottom_px;
    lbl_type.set_text("Files of type:");
    lbl_type.set_pos(margin_px, type_top);
    // Each filter's caption is its name and patterns; one too long for the row (a long list of
    // photograph types) is shortened in the middle so that every filter's button stays in view.
    std::vector<std::string> captions;
    for (const file_filter& filter : options.filters)
        captions.push_back(filter_caption(filter.name, split_patterns(filter.patterns)));
    long filter_left = field_left_px;
    for (std::size_t i = 0; i < captions.size(); ++i)
    {
        auto button = std::make_unique<dlib::radio_button>(*this);
        button->set_name(captions[i]);
        // What the button needs beside its text; the same amount is assumed below for the buttons
        // not yet made.
        const long box =
            static_cast<long>(button->width()) - static_cast<long>(window_font_width(captions[i]));
        // The width the filters after this one would take with their full captions. It is set
        // aside first, so an earlier caption is shortened for the sake of the later ones.
        long later = 0;
        for (std::size_t j = i + 1; j < captions.size(); ++j)
            later += filter_gap_px + box + static_cast<long>(window_font_width(captions[j]));
        // With 100 pixels set aside for later buttons and 20 for the box, the first caption may
        // take 520 - 5 - 85 - 100 - 20 = 310.
        const long room = width - margin_px - filter_left - later - box;
        if (room > 0 && window_font_width(captions[i]) > static_cast<unsigned long>(room))
            button->set_name(shortened_caption(options.filters[i], static_cast<unsigned long>(room)));
        // Placed once the caption is final, because right() below depends on its width.
        button->set_pos(filter_left, type_top);
        button->set_sourced_click_handler([this](dlib::toggle_button& clicked) { on_filter_click(clicked); });
        filter_left = button->right() + filter_gap_px;
        rb_filters.push_back(std::move(button));
    }

    const long button_top = height - button_row_from_bottom_px;
    const long ok_left = width - margin_px - static_cast<long>(button_width_px);
    const long cancel_left = leftmost_button_left_px();
    lbl_status.set_pos(margin_px, button_top + status_offset_px);
    // Yes shares its place with Cancel and No with Ok; ask_question and end_question show one pair
    // and hide the other.
    for (auto [button, name, left] : {std::tuple{&btn_ok, "Ok", ok_left},
                                      {&btn_cancel, "Cancel", cancel_left},
                                      {&btn_yes, "Yes", cancel_left},
                                      {&btn_no, "No", ok_left}})
    {
        button->set_name(name);
        button->set_size(button_width_px, button_height_px);
        button->set_pos(left, button_top);
    }
    btn_yes.hide();
    btn_no.hide();

    btn_ok.set_click_handler(*this, &file_dialog::on_ok);
    btn_cancel.set_click_handler(*this, &file_dialog::on_cancel);
    btn_yes.set_click_handler(*this, &file_dialog::on_yes);
    btn_no.set_click_handler(*this, &file_dialog::on_no);
    lb_folders.set_double_click_handler(*this, &file_dialog::on_folder_double_click);
    lb_files.set_click_handler(*this, &file_dialog::on_file_click);
    lb_files.set_double_click_handler(*this, &file_dialog::on_file_double_click);
}

file_dialog::~file_dialog()
{
    // Stops the window's events before the widgets and handlers they use are destroyed.
    close_window();
}

void file_dialog::ask(const std::string& start_folder, std::function<void(const std::string&)> on_chosen)
{
    chosen_handler = std::move(on_chosen);
    // The dialog may still be open with a creation question, whose buttons must not carry over to
    // this use.
    end_question();
    tf_name.set_text("");
    // Set before a folder is shown, since show_folder reads the patterns of this filter.
    filter_index = 0;
    mark_filter(filter_index);
    clear_focus_ring();
    // Cleared before the folders are tried, not after, or the reason for a failed one would be
    // wiped out.
    tell("");
    // A folder that cannot be listed (removed since it was remembered) leaves its reason on the
    // status line, and the next one is shown.
    for (const std::string& candidate : {start_folder, working_directory(), std::string("/")})
        if (!candidate.empty() && show_folder(candidate))
            break;
    place_over_owner();
    tie_dialog_to(native_handle(), owner.native_handle());
    open = true;
    show();
    // The first call is for the window as a whole, the second for the name field within it, so
    // that typing goes there at once.
    give_keyboard_focus(native_handle());
    tf_name.give_input_focus();
}

bool file_dialog::is_open() const
{
    return open;
}

void file_dialog::place_over_owner()
{
    place_dialog_over(*this, owner, dialog_width_px, dialog_height_px);
}

// Lists `path` and makes it the current folder. On failure it returns false with the reason on the
// status line, and the folder and lists stay as they were, still matching each other.
bool file_dialog::show_folder(const std::string& path)
{
    std::error_code error;
    const folder_listing listing = list_folder(path, options.filters[filter_index].patterns, error);
    if (error)
    {
        tell("Cannot open the folder " + path + ": " + error.message());
        return false;
    }
    folder = path;
    lbl_folder.set_text(to_utf32(shown_text("Look in: " + folder)));
    load_list(lb_folders, listing.folders);
    load_list(lb_files, listing.files);
    return true;
}

// The handler is given the button and not its index, so the filter is found by comparing
// addresses.
void file_dialog::on_filter_click(dlib::toggle_button& clicked)
{
    for (std::size_t i = 0; i < rb_filters.size(); ++i)
        if (rb_filters[i].get() == &clicked)
            select_filter(i);
}

void file_dialog::select_filter(std::size_t index)
{
    filter_index = index;
    mark_filter(index);
    // Lists the same folder again with the new patterns; the typed name is left alone.
    show_folder(folder);
}

void file_dialog::mark_filter(std::size_t index)
{
    // A radio button flips on every click; the one chosen stays on, the others go off.
    for (std::size_t i = 0; i < rb_filters.size(); ++i)
    {
        if (i == index)
            rb_filters[i]->set_checked();
        else
            rb_filters[i]->set_unchecked();
    }
}

void file_dialog::on_folder_double_click(unsigned long index)
{
    end_question();
    // Before show_folder, so that a failure reported there stays in view.
    tell("");
    // The list holds names in their shown form, which is turned back into the bytes of the name on
    // disk before the path is built.
    show_folder(resolve_typed_name(folder, shown_name_bytes(lb_folders[index])));
}

void file_dialog::on_file_click(unsigned long index)
{
    // A question still open was about the name that is now being replaced.
    end_question();
    tf_name.set_text(lb_files[index]);
}

void file_dialog::on_file_double_click(unsigned long index)
{
    tf_name.set_text(lb_files[index]);
    on_ok();
}

void file_dialog::on_ok()
{
    // Ok, Return and a double click can arrive with a question open; it lapses, and the name is
    // judged afresh.
    end_question();
    const std::string typed = shown_name_bytes(tf_name.utext());
    if (typed.empty())
        return;
    const std::string path = resolve_typed_name(folder, typed);
    // A typed folder is opened, not chosen, and the field is emptied for the name of a file in it.
    if (is_folder(path))
    {
        tf_name.set_text("");
        tell("");
        show_folder(path);
        return;
    }
    // Tested before the file itself, so that a wrong folder gets its own message and creation is
    // not offered where there is no folder to hold the file.
    if (!is_folder(parent_folder(path)))
    {
        tell("The folder " + parent_folder(path) + " does not exist.");
        return;
    }
    // An existing file is chosen whatever the options say. For a missing one file_must_exist
    // outweighs ask_before_create, and with neither set the path is chosen without a question.
    if (exists(path))
        choose(path);
    else if (options.file_must_exist)
        tell(last_name(path) + ": file not found. Check the name and try again.");
    else if (options.ask_before_create)
    {
        // Being non-empty is what marks the question as open for end_question and on_keydown.
        pending_create = path;
        ask_question(last_name(path) + " does not exist. Create the file?");
    }
    else
        choose(path);
}

void file_dialog::on_yes()
{
    // Copied first, because end_question clears pending_create.
    const std::string path = pending_create;
    end_question();
    choose(path);
}

void file_dialog::on_no()
{
    // The dialog stays open with the name still in its field, ready to be corrected.
    end_question();
}

void file_dialog::on_cancel()
{
    end_question();
    // The handler is not called, so whoever asked hears nothing of a cancelled dialog.
    open = false;
    hide();
}

void file_dialog::choose(const std::string& path)
{
    // Set before the handler is called: if that calls ask, the dialog has to count as open
    // afterwards.
    open = false;
    hide();
    // The handler may run a long search; a copy keeps it alive if it re-opens this dialog.
    const auto handler = chosen_handler;
    if (handler)
        handler(path);
}

void file_dialog::ask_question(const std::string& text)
{
    // The focus ring is dropped before the buttons are exchanged, here and in end_question.
    clear_focus_ring();
    tell(text);
    btn_ok.hide();
    btn_cancel.hide();
    btn_yes.show();
    btn_no.show();
}

void file_dialog::end_question()
{
    // With no question open nothing is touched, so the handlers can call this first without losing
    // a message on the status line.
    if (pending_create.empty())
        return;
    clear_focus_ring();
    pending_create.clear();
    tell("");
    btn_yes.hide();
    btn_no.hide();
    btn_ok.show();
    btn_cancel.show();
}

void file_dialog::tell(const std::string& text)
{
    // The status line wraps in the room left of the buttons, its last line level with them; a
    // text longer than its lines allow keeps its start and its end.
    const long button_top = static_cast<long>(dialog_height_px) - button_row_from_bottom_px;
    // 370 - 10 = 360 pixels, one margin at the window's edge and one before the buttons.
    const unsigned long room = static_cast<unsigned long>(leftmost_button_left_px() - 2 * margin_px);
    const std::string shown_message = shown_text(text);
    std::vector<std::string> lines = wrap_text(shown_message, room, window_font_width);
    // The text is cut to 2 * 360 - 90 = 630 pixels and wrapped again; the quarter line held back
    // allows for the space lost where a line breaks early.
    if (lines.size() > status_lines_max)
        lines =
            wrap_text(shorten_middle(shown_message, room * status_lines_max - room / 4, window_font_width),
                      room, window_font_width);
    std::string shown;
    for (const std::string& line : lines)
        shown += (shown.empty() ? "" : "\n") + line;
    lbl_status.set_text(to_utf32(shown));
    // One line stands at 310 + 4 = 314; a second one, with a font 16 pixels high, moves the start
    // up to 298.
    const long extra_lines = static_cast<long>(lines.size()) - 1;
    lbl_status.set_pos(margin_px,
                       button_top + status_offset_px -
                           extra_lines * static_cast<long>(dlib::default_font::get_font()->height()));
}

dlib::base_window::on_close_return_code file_dialog::on_window_close()
{
    on_cancel();
    // The window is only hidden, so that ask can show it again.
    return DO_NOT_CLOSE_WINDOW;
}

void file_dialog::on_keydown(unsigned long key, bool is_printable, unsigned long state)
{
    // Tab moves the focus rather than typing an invisible tab into the name.
    if (is_printable && key == '\t')
    {
        // Forwards, or backwards with Shift held.
        move_focus((state & KBD_MOD_SHIFT) == 0);
        return;
    }
    // press_focused comes last in the test, so it runs for a space or Return alone. When it
    // returns false the key goes on: Return answers the dialog below, and a space is left to the
    // base class.
    if (is_printable && (key == ' ' || key == '\n') && press_focused())
        return;
    // Esc, and Return on the name field, answer the dialog: No or Cancel, Yes or Ok.
    const bool question = !pending_create.empty();
    // With a question open the first Esc answers No, and a second one closes the dialog.
    if (!is_printable && key == KEY_ESC)
    {
        if (question)
            on_no();
        else
            on_cancel();
        return;
    }
    if (is_printable && key == '\n')
    {
        if (question)
            on_yes();
        else
            on_ok();
        return;
    }
    drawable_window::on_keydown(key, is_printable, state);
}
} // namespace facefinder
