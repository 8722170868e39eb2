// The window's copies for sharing: File > Export with faces hidden (blurred, pixelated or covered)
// writes the photograph shown with the boxes shown hidden, as the user corrected them, those marked
// ignore too (a face the user is unsure of is hidden all the same), by the rules facefind detect's
// copies follow (batch/face_copies.h); the `h` key previews on the display what an export hides,
// style after style (blurred, pixelated, covered, then the photograph again).
//
// With several photographs open the export asks for a folder and writes into it every photograph
// that has boxes (those shown, as corrected; those of a dataset not yet shown, as the dataset has
// them), named as facefind detect names its copies. A photograph not yet searched is left out, and
// the label says how many were: searching them all would be a second batch run inside the window,
// which facefind detect already is.

#include "batch/face_copies.h"
#include "batch/photograph_picture.h"
#include "gui/file_names.h"
#include "gui/win.h"
#include "photo_io/orientation.h"

#include <filesystem>
#include <iostream>

namespace facefinder
{
namespace
{
const char* style_word(hiding_style style)
{
    switch (style)
    {
    case hiding_style::pixelate:
        return "pixelated";
    case hiding_style::cover:
        return "covered";
    case hiding_style::blur:
        break;
    }
    return "blurred";
}

std::optional<hiding_style> next_preview(std::optional<hiding_style> shown)
{
    if (!shown)
        return hiding_style::blur;
    if (*shown == hiding_style::blur)
        return hiding_style::pixelate;
    if (*shown == hiding_style::pixelate)
        return hiding_style::cover;
    return std::nullopt;
}

// Writes the photograph at `path` with `stored` (stored pixels) hidden in `style`, as `copy_name` in
// `folder`, by the rules of write_face_copies.
void write_hidden_copy(const std::string& path, const std::vector<face_box>& stored, hiding_style style,
                       const std::string& folder, const std::string& copy_name)
{
    const photograph photo(path);
    found_faces hidden;
    for (const face_box& box : stored)
    {
        found_face face;
        face.rect = box.rect;
        hidden.push_back(face);
    }
    copy_request request;
    request.hidden_dir = folder;
    request.hiding.style = style;
    write_face_copies(photo, hidden, hidden, copy_name, request);
}

std::string photographs_text(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " photograph" : " photographs");
}
} // namespace

void win::add_export_menu()
{
    export_menu.add_menu_item(dlib::menu_item_text(
        "Blurred...", [this] { on_export(hiding_style::blur); }, 'B'));
    export_menu.add_menu_item(dlib::menu_item_text(
        "Pixelated...", [this] { on_export(hiding_style::pixelate); }, 'P'));
    export_menu.add_menu_item(dlib::menu_item_text(
        "Covered...", [this] { on_export(hiding_style::cover); }, 'C'));
    mbar.menu(0).add_submenu(dlib::menu_item_submenu("Export with faces hidden", 'E'), export_menu);
}

void win::on_export(hiding_style style)
{
    export_style = style;
    if (photos.many())
        ask_file(export_folder_dialog,
                 [this](const std::vector<std::string>& chosen) { export_all_hidden(chosen.front()); });
    else
        ask_file(export_dialog,
                 [this](const std::vector<std::string>& chosen) { export_hidden(chosen.front()); });
}

void win::export_hidden(const std::string& path)
{
    if (current_file.empty() || current_search_cancelled)
    {
        const std::string text = current_file.empty()
                                     ? "Nothing to export: load a photograph first"
                                     : "Not exported: the search of " + current_file + " was cancelled";
        std::cerr << text << std::endl;
        set_label(text);
        return;
    }
    try
    {
        write_hidden_copy(current_file, stored_face_boxes(), export_style, parent_folder(path),
                          std::filesystem::path(path).filename().string());
        note(std::string("Exported with the faces ") + style_word(export_style) + ": " + path);
    }
    catch (const std::exception& e)
    {
        note(current_file + ": " + e.what());
    }
}

void win::export_all_hidden(const std::string& folder)
{
    // Every photograph is given its name, written or not, so that each has the name facefind
    // detect gives it in the same folder.
    picture_namer names(picture_kind::copies);
    std::size_t written = 0;
    std::size_t not_searched = 0;
    std::size_t failed = 0;
    std::string first_failure;
    for (std::size_t i = 0; i < photos.size(); ++i)
    {
        const collected_photo& photo = photos.at(i);
        const std::string copy_name = names.name_for(photo.path);
        if (!photo.has_boxes)
        {
            ++not_searched;
            continue;
        }
        try
        {
            write_hidden_copy(photo.path, photo.boxes, export_style, folder, copy_name);
            ++written;
        }
        catch (const std::exception& e)
        {
            std::cerr << photo.path << ": " << e.what() << std::endl;
            if (failed++ == 0)
                first_failure = photo.path + ": " + e.what();
        }
    }
    std::string text = "Exported " + photographs_text(written) + " with the faces " +
                       style_word(export_style) + " to " + folder;
    if (not_searched > 0)
        text += "; " + photographs_text(not_searched) + " not searched left out";
    if (failed > 0)
        text += "; " + std::to_string(failed) + " not written, the first " + first_failure;
    note(text);
}

void win::toggle_hiding_preview()
{
    if (current_file.empty() || current_search_cancelled)
        return;
    show_hiding_preview(next_preview(preview_style));
}

void win::end_hiding_preview()
{
    if (preview_style)
        show_hiding_preview(std::nullopt);
}

void win::show_hiding_preview(std::optional<hiding_style> style)
{
    try
    {
        dlib::array2d<dlib::rgb_pixel> upright;
        photograph(current_file).decode_upright(upright);
        if (style)
        {
            hiding_settings settings;
            settings.style = *style;
            std::vector<dlib::rectangle> shown;
            for (const face_box& box : boxes)
                shown.push_back(box.rect);
            hide_faces(upright, shown, settings);
        }
        // The zoom and the boxes stay as they are: the same photograph, its faces hidden or not.
        display.set_image(upright);
        preview_style = style;
        if (style)
            note(std::string("Preview: the faces ") + style_word(*style) + " (h for the next)");
        else
            show_count();
    }
    catch (const std::exception& e)
    {
        note("No preview: " + current_file + ": " + e.what());
    }
}
} // namespace facefinder
