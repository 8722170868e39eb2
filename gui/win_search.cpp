// The window's searches: a photograph loaded, and the scale check boxes toggled.

#include "engine/orientation.h"
#include "engine/photo_header.h"
#include "engine/search_memory.h"
#include "gui/win.h"
#include "platform/memory_info.h"

#include <dlib/image_io.h>

#include <cstdio>
#include <iostream>

namespace
{
const dlib::rgb_pixel face_color(255, 0, 0);
constexpr std::size_t count_text_size = 100;
constexpr unsigned char opaque = 255;

std::string count_text(std::size_t count)
{
    char text[count_text_size];
    std::snprintf(text, sizeof text, "Faces found: %d", static_cast<int>(count));
    return text;
}

// Why a search of `path` at `scales` must not start: the file is not a photograph the search can
// read whole (a JPEG cut short included), or its search would not fit in the memory there is.
// Known from the header alone, before a decoder is given a chance to take all the memory.
//   returns: the reason, naming the file; "" when the search may start.
std::string search_refusal(const std::string& path, search_scales scales)
{
    try
    {
        const photo_header header = read_photo_header(path);
        const std::uint64_t needed = search_bytes(header, scales);
        const std::uint64_t allowed = memory_for_searches();
        if (needed <= allowed)
            return "";
        const char* advice = scales.find_very_small ? " (uncheck \"Find very small faces\")"
                             : scales.find_small    ? " (uncheck \"Find small faces\")"
                                                    : "";
        return path + ": " + too_large_text(header, scales, needed, allowed) + advice;
    }
    catch (const std::exception& e)
    {
        return path + ": " + e.what();
    }
}
} // namespace

void win::process_image(const std::string& path)
{
    const std::string refusal = search_refusal(path, chosen_scales());
    if (!refusal.empty())
    {
        note("Not loaded: " + refusal);
        return;
    }
    dlib::array2d<dlib::rgb_pixel> photo;
    try
    {
        dlib::load_image(photo, path);
    }
    catch (const std::exception& e)
    {
        note(std::string("Not loaded: ") + e.what());
        return;
    }
    current_file = path;
    current_orientation = read_exif_orientation(path);
    turn_upright(photo, current_orientation);
    upright_width = photo.nc();
    upright_height = photo.nr();
    display.set_image(photo);
    search();
}

void win::search()
{
    finder.reset();
    try
    {
        finder =
            std::make_unique<face_finder>(current_file, cb_small.is_checked(), cb_very_small.is_checked());
        display.clear_overlay();
        faces.clear();
        finder->find_faces(faces);
        show_faces(faces, face_color);
        show_count();
    }
    catch (const std::exception& e)
    {
        drop_faces(e.what());
    }
}

search_scales win::chosen_scales() const
{
    return {cb_small.is_checked(), cb_very_small.is_checked()};
}

void win::on_small_toggled()
{
    update_scales(cb_small, finder && finder->searched_small());
}

void win::on_very_small_toggled()
{
    update_scales(cb_very_small, finder && finder->searched_very_small());
}

void win::update_scales(dlib::check_box& toggled, bool scale_searched)
{
    // No search to build on (none yet, or the last one failed): the box only keeps its state
    // for the next load.
    if (!finder)
        return;
    if (!scale_searched)
    {
        const std::string refusal = search_refusal(current_file, chosen_scales());
        if (refusal.empty())
            search();
        else
        {
            if (toggled.is_checked())
                toggled.set_unchecked();
            else
                toggled.set_checked();
            note("Not searched: " + refusal);
        }
        return;
    }
    try
    {
        faces.clear();
        display.clear_overlay();
        finder->recompose_faces(faces, cb_small.is_checked(), cb_very_small.is_checked());
        show_faces(faces, face_color);
        show_count();
    }
    catch (const std::exception& e)
    {
        drop_faces(e.what());
    }
}

void win::show_faces(const face_list& shown, dlib::rgb_pixel color)
{
    std::vector<dlib::image_display::overlay_rect> overlays;
    overlays.reserve(shown.size());
    for (const dlib::rectangle& face : shown)
        overlays.emplace_back(face, dlib::rgb_alpha_pixel(color.red, color.green, color.blue, opaque));
    display.add_overlay(overlays);
}

void win::show_count()
{
    lbl_faces.set_text(count_text(faces.size()));
}

void win::note(const std::string& text)
{
    std::cerr << text << std::endl;
    lbl_faces.set_text(count_text(faces.size()) + ". " + text);
}

void win::drop_faces(const std::string& reason)
{
    finder.reset();
    faces.clear();
    display.clear_overlay();
    std::cerr << reason << std::endl;
    lbl_faces.set_text(reason);
}
