// Boxes by hand on the photograph shown: the mouse and the editing keys go to box_edits, and the
// boxes are drawn as overlays of the display, in photograph pixels.

#include "gui/win.h"

#include <algorithm>

namespace facefinder
{
namespace
{
const dlib::rgb_pixel face_color(255, 0, 0);       // as the search found it
const dlib::rgb_pixel by_hand_color(0, 255, 0);    // drawn, moved or resized by the user
const dlib::rgb_pixel ignored_color(255, 0, 255);  // marked ignore, and crossed
const dlib::rgb_pixel selected_color(0, 255, 255); // the selected box, and the box being drawn (not
// the yellow of the display's cross-hairs, shown while Shift is held)
constexpr unsigned char opaque = 255;
// How far from an edge, on the screen, a press still takes hold of it.
constexpr long edge_reach_px = 4;

dlib::rgb_alpha_pixel overlay_color(dlib::rgb_pixel color)
{
    return dlib::rgb_alpha_pixel(color.red, color.green, color.blue, opaque);
}

// Division that rounds toward minus infinity, so that the pixels left of the photograph map left of it.
long floor_div(long a, long b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}
} // namespace

void win::take_found_faces()
{
    boxes.clear();
    for (const dlib::rectangle& face : faces)
        boxes.push_back({face});
    edits.start_over();
    show_boxes();
}

void win::show_boxes()
{
    std::vector<dlib::image_display::overlay_rect> rects;
    std::vector<dlib::image_display::overlay_line> lines;
    rects.reserve(boxes.size() + 1);
    for (std::size_t i = 0; i < boxes.size(); ++i)
    {
        const face_box& box = boxes[i];
        const dlib::rgb_pixel color = edits.selected() == i ? selected_color
                                      : box.ignore          ? ignored_color
                                      : box.by_hand         ? by_hand_color
                                                            : face_color;
        rects.emplace_back(box.rect, overlay_color(color));
        if (box.ignore)
        {
            const dlib::rectangle& r = box.rect;
            lines.emplace_back(r.tl_corner(), r.br_corner(), overlay_color(color));
            lines.emplace_back(r.bl_corner(), r.tr_corner(), overlay_color(color));
        }
    }
    if (const std::optional<dlib::rectangle> drawn = edits.drawn())
        rects.emplace_back(*drawn, overlay_color(selected_color));
    display.clear_overlay();
    display.add_overlay(rects);
    display.add_overlay(lines);
}

void win::after_edit()
{
    show_boxes();
    show_count();
    if (preview_style)
        show_hiding_preview(preview_style); // what an export hides now
    boxes_edited();
}

dlib::point win::photo_point(long x, long y) const
{
    const long dx = x - (display.left() + display_border_px) + display.horizontal_scroll_pos();
    const long dy = y - (display.top() + display_border_px) + display.vertical_scroll_pos();
    const view_zoom zoom = display_zoom();
    if (zoom.in > 1)
        return {floor_div(dx, zoom.in), floor_div(dy, zoom.in)};
    return {dx * zoom.out, dy * zoom.out};
}

long win::edge_slack() const
{
    const view_zoom zoom = display_zoom();
    return std::max(1L, edge_reach_px * zoom.out / zoom.in);
}

bool win::on_photo(long x, long y) const
{
    const dlib::rectangle photo(0, 0, photo_size.width - 1, photo_size.height - 1);
    return dlib::shrink_rect(display.get_rect(), display_border_px).contains(x, y) &&
           photo.contains(photo_point(x, y));
}

void win::press_boxes(unsigned long btn, unsigned long state, long x, long y)
{
    if (btn != LEFT || !on_photo(x, y))
        return;
    // A press that takes hold of a box is the box's: the display does not pan the photograph then.
    if (edits.press(photo_point(x, y), edge_slack(), (state & SHIFT) != 0))
        display.disable_mouse_drag();
    show_boxes();
}

void win::on_mouse_move(unsigned long state, long x, long y)
{
    if (edits.holding())
    {
        edits.drag(photo_point(x, y));
        show_boxes();
    }
    drawable_window::on_mouse_move(state, x, y);
}

void win::on_mouse_up(unsigned long btn, unsigned long state, long x, long y)
{
    if (btn == LEFT)
    {
        if (edits.holding() && edits.release(photo_point(x, y)))
            after_edit();
        else
            show_boxes();
        // Also when the gesture was ended otherwise (a search's faces shown meanwhile).
        display.enable_mouse_drag();
    }
    drawable_window::on_mouse_up(btn, state, x, y);
}

bool win::edit_key(unsigned long key, bool is_printable, unsigned long state)
{
    const bool control = (state & KBD_MOD_CONTROL) != 0;
    const bool shift = (state & KBD_MOD_SHIFT) != 0;
    const bool alt = (state & KBD_MOD_ALT) != 0;
    bool edited = false;
    if (!is_printable && key == KEY_DELETE && !control && !alt)
        edited = edits.remove_selected();
    else if (is_printable && key == 'i' && !control && !alt)
        edited = edits.toggle_ignore_selected();
    else if (is_printable && control && !alt && (key == 'z' || key == 'Z'))
        edited = shift || key == 'Z' ? edits.redo() : edits.undo();
    else
        return false;
    if (edited)
        after_edit();
    return true;
}
} // namespace facefinder
