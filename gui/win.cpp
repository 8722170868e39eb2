/*
 * Builds the main window, lays it out, keeps its label fitted and takes it down again. The
 * constructor places the widgets once; on_window_resized then gives the display the height left
 * over and refits what depends on the window's size. The label's full text stays in label_text, so
 * each resize shortens it afresh. Drops and search results reach the window through post, which is
 * why the destructor stops their sources in a fixed order.
 */
#include "gui/win.h"

#include "batch/photo_names.h"
#include "gui/mnemonic_check_box.h"
#include "gui/recovery.h"
#include "gui/shown_text.h"
#include "gui/text_fitting.h"
#include "gui/window_font.h"
#include "gui/x11_hints.h"

namespace facefinder
{
namespace
{
constexpr unsigned long window_width_px = 800;
constexpr unsigned long window_height_px = 600;
constexpr unsigned long small_box_width_px = 110;
constexpr unsigned long very_small_box_width_px = 130;
constexpr unsigned long box_height_px = 15;
constexpr long box_left_px = 5;
constexpr long gap_below_menu_px = 2;
constexpr long gap_between_boxes_px = 10;
constexpr long gap_below_boxes_px = 2;
// The height kept free under the display for lbl_faces; on_window_resized takes it off the
// display's room.
constexpr long label_band_px = 15;
constexpr long label_left_px = 5;
constexpr long photo_name_gap_px = 20;

// photo_name_patterns() also fills the "Image" filter of both folder dialogs, so a change to it
// shows in all three.
file_dialog_options load_options()
{
    return {"Load image files", {{"Image", photo_name_patterns()}, {"All", "*.*"}}, true, false, true};
}

file_dialog_options folder_options()
{
    file_dialog_options options{"Open folder", {{"Image", photo_name_patterns()}}, true, false};
    options.choose_folder = true;
    return options;
}

file_dialog_options save_options()
{
    // "containg" is the program's own wording, kept as users know it.
    return {"Save XML file containg all the face regions", {{"XML", "*.xml;"}, {"All", "*.*"}}, false, true};
}

// The named filter lists its own endings instead of photo_name_patterns(), so a change to the
// photograph patterns does not reach it.
file_dialog_options export_options()
{
    return {"Export the photograph with its faces hidden",
            {{"JPEG, PNG or WebP", "*.jpg;*.jpeg;*.jpe;*.png;*.webp;"}, {"All", "*.*"}},
            false,
            false};
}

file_dialog_options export_folder_options()
{
    file_dialog_options options{"Export the photographs with their faces hidden",
                                {{"Image", photo_name_patterns()}}};
    options.choose_folder = true;
    return options;
}
} // namespace

win::win()
    : drawable_window(true, false), mbar(*this), display(*this), cb_small(*this), cb_very_small(*this),
      lbl_faces(*this), lbl_zoom(*this), load_dialog(*this, load_options()),
      save_dialog(*this, save_options()), export_dialog(*this, export_options()),
      export_folder_dialog(*this, export_folder_options()), scales_question(*this, "Search again?"),
      folder_dialog(*this, folder_options()), lbl_photo(*this), question(*this),
      recovery_pending(recovery_waiting())
{
    // The menus must exist before one is named or filled by its index.
    mbar.set_number_of_menus(2);
    mbar.set_menu_name(0, "File", 'F');
    mbar.menu(0).add_menu_item(dlib::menu_item_text("Load", *this, &win::on_load, 'L'));
    mbar.menu(0).add_menu_item(dlib::menu_item_text("Save XML", *this, &win::on_save_xml, 'S'));
    mbar.menu(0).add_menu_item(dlib::menu_item_text("Quit", *this, &win::on_quit, 'Q'));
    // Below the items that always were, so that none of them moves.
    mbar.menu(0).add_menu_item(dlib::menu_item_separator());
    add_export_menu();
    mbar.menu(0).add_menu_item(dlib::menu_item_text("Open folder...", *this, &win::on_open_folder, 'O'));
    mbar.menu(0).add_menu_item(dlib::menu_item_text("Next photograph", *this, &win::on_next_photo, 'N'));
    mbar.menu(0).add_menu_item(
        dlib::menu_item_text("Previous photograph", *this, &win::on_previous_photo, 'P'));

    set_size(window_width_px, window_height_px);

    cb_small.set_style(mnemonic_check_box_style(small_key));
    cb_very_small.set_style(mnemonic_check_box_style(very_small_key));
    cb_small.set_click_handler(*this, &win::on_small_toggled);
    cb_very_small.set_click_handler(*this, &win::on_very_small_toggled);
    cb_small.set_name("Find small faces");
    cb_very_small.set_name("Find very small faces");
    // dlib calls the click handler only when the user toggles the box, so checking it here starts
    // no search.
    cb_small.set_checked();
    cb_small.set_size(small_box_width_px, box_height_px);
    cb_very_small.set_size(very_small_box_width_px, box_height_px);

    // Each place is worked out from the edges of widgets already sized and placed, so the order
    // matters: menu bar, small box, very small box, then the display and the photograph's name.
    cb_small.set_pos(box_left_px, mbar.bottom() + gap_below_menu_px);
    cb_very_small.set_pos(cb_small.right() + gap_between_boxes_px, mbar.bottom() + gap_below_menu_px);
    display.set_pos(0, cb_small.bottom() + gap_below_boxes_px);
    // In the check boxes' row, after them: nothing placed before moves.
    lbl_photo.set_pos(cb_very_small.right() + photo_name_gap_px, cb_small.top());
    lbl_photo.set_main_font(window_font());

    lbl_faces.set_main_font(window_font());
    set_label("Faces found: ");
    set_title("Tarvil Face finder v 0.06");
    name_program_window(native_handle());
    // The drop is posted rather than handled in the callback, so it runs as one of the window's
    // own events. `paths` is captured by value because the action runs after the callback's
    // reference may have ended.
    dropping = std::make_unique<drop_target>(native_handle(), [this](const std::vector<std::string>& paths)
                                             { post([this, paths] { on_drop(paths); }); });
    // Shift+drag and clicks on boxes are handled by the window itself, so dlib's own overlay
    // editing must not act on them too.
    display.disable_overlay_editing();

    // Lays the window out before any resize event comes. Called from the constructor, it runs
    // win's own version.
    on_window_resized();
}

win::~win()
{
    dropping.reset(); // no drop is handed on from now on

    // Closed first, so that nothing the search thread posts from now on reaches this window; a
    // search still running stops at its next level rather than keeping the program on.
    close_window();
    cancel_search();
    // Not joinable when no search was ever started, and joining would then throw. Cancelling first
    // keeps this wait short.
    if (search_thread.joinable())
        search_thread.join();
    // Released only after the join, when no job on the search thread can still be using it.
    finder.reset();
}

void win::on_window_resized()
{
    // Lets the library's own widgets (the menu bar) follow the window's width.
    drawable_window::on_window_resized();

    unsigned long width = 0;
    unsigned long height = 0;
    get_size(width, height);
    // Signed, because a very low window makes it negative: a height of 40 with the display's top
    // at 35 gives 40 - 35 - 15 = -10, which as an unsigned size would be huge. The display gets 0
    // instead.
    const long room = static_cast<long>(height) - display.top() - label_band_px;
    display.set_size(width, room > 0 ? static_cast<unsigned long>(room) : 0);
    cb_small.set_size(small_box_width_px, box_height_px);
    cb_very_small.set_size(very_small_box_width_px, box_height_px);
    lbl_faces.set_pos(label_left_px, display.bottom() + 1);
    set_label(label_text);
    show_position();
    // Needs the display's new size, and comes before show_zoom because fitting can change the zoom
    // shown there.
    refit_photo();
    show_zoom(); // it keeps to the right edge
}

void win::set_label(const std::string& text)
{
    // Kept whole before shortening, so that a later, wider window can show more of it.
    label_text = text;
    unsigned long width = 0;
    unsigned long height = 0;
    get_size(width, height);
    // The left margin is kept on the right as well: a window 800 wide leaves 790.
    const long room = static_cast<long>(width) - 2 * label_left_px;
    // shown_text comes first, so that the text measured is the text drawn. With no room at all, a
    // text that has any width shrinks to "...".
    lbl_faces.set_text(to_utf32(shorten_middle(
        shown_text(text), room > 0 ? static_cast<unsigned long>(room) : 0, window_font_width)));
}
} // namespace facefinder
