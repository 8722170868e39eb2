// The window's copies for sharing: File > Export with faces hidden (blurred, pixelated or covered)
// writes the photograph shown with the boxes shown hidden, as the user corrected them, those marked
// ignore too (a face the user is unsure of is hidden all the same), by the rules facefind detect's
// copies follow (batch/face_copies.h); the `h` key previews on the display what an export hides,
// style after style (blurred, pixelated, covered, then the photograph again).

#include "batch/face_copies.h"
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
        const photograph photo(current_file);
        found_faces stored;
        for (const face_box& box : boxes)
        {
            found_face hidden;
            hidden.rect =
                stored_rectangle(box.rect, current_orientation, photo_size.width, photo_size.height);
            stored.push_back(hidden);
        }
        copy_request request;
        request.hidden_dir = parent_folder(path);
        request.hiding.style = export_style;
        write_face_copies(photo, stored, stored, std::filesystem::path(path).filename().string(), request);
        note(std::string("Exported with the faces ") + style_word(export_style) + ": " + path);
    }
    catch (const std::exception& e)
    {
        note(current_file + ": " + e.what());
    }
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
