/*
 * Turns pointer gestures into edits of a list of face boxes, with undo and redo. A press picks the
 * gesture and keeps the state before it, drags reshape the held box, and the release stores one
 * undo step if a box changed. Removing a box or toggling its ignore flag stores a step directly.
 * Those two, undo and redo do nothing while a gesture is held, so the kept state stays valid.
 */
#include "gui/box_edits.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace facefinder
{
namespace
{
bool same_place(const face_box& a, const face_box& b)
{
    return a.rect == b.rect && a.ignore == b.ignore;
}

bool same_places(const std::vector<face_box>& a, const std::vector<face_box>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_place);
}

bool same_boxes(const std::vector<face_box>& a, const std::vector<face_box>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const face_box& x, const face_box& y)
                      { return same_place(x, y) && x.by_hand == y.by_hand; });
}

// Of two edges on one axis both within reach (a narrow box), the nearer is held.
void nearer_edge(bool& low, bool& high, long distance_low, long distance_high)
{
    if (low && high)
    {
        // With edges at 10 and 14, slack 5 and the pointer at 11, the distances 1 and 3 hold the
        // low edge; a tie also goes to the low one.
        low = distance_low <= distance_high;
        high = !low;
    }
}
} // namespace

std::optional<std::size_t> box_at(const std::vector<face_box>& boxes, dlib::point p)
{
    std::optional<std::size_t> found;
    // The smallest box under the point wins, so one nested in a larger box can be picked; of equal
    // areas the later wins.
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].rect.contains(p) && (!found || boxes[i].rect.area() <= boxes[*found].rect.area()))
            found = i;
    return found;
}

box_edges edges_at(const dlib::rectangle& r, dlib::point p, long slack)
{
    box_edges edges;
    // Each distance below looks at one axis only, so without this test a point far above the box
    // but in line with its left side would hold that edge.
    if (r.is_empty() || !dlib::grow_rect(r, slack).contains(p))
        return edges;
    const long left = std::labs(p.x() - r.left());
    const long right = std::labs(p.x() - r.right());
    const long top = std::labs(p.y() - r.top());
    const long bottom = std::labs(p.y() - r.bottom());
    edges.left = left <= slack;
    edges.right = right <= slack;
    edges.top = top <= slack;
    edges.bottom = bottom <= slack;
    nearer_edge(edges.left, edges.right, left, right);
    nearer_edge(edges.top, edges.bottom, top, bottom);
    return edges;
}

std::size_t counted_faces(const std::vector<face_box>& boxes)
{
    return static_cast<std::size_t>(
        std::count_if(boxes.begin(), boxes.end(), [](const face_box& box) { return !box.ignore; }));
}

box_edits::box_edits(std::vector<face_box>& shown_) : shown(shown_)
{
    start_over();
}

void box_edits::start_over()
{
    original = shown;
    selection.reset();
    undone.clear();
    redone.clear();
    gesture = gesture_kind::none;
}

bool box_edits::press(dlib::point p, long slack, bool draw)
{
    gesture = gesture_kind::none;
    if (draw)
    {
        selection.reset();
        gesture = gesture_kind::drawing;
        draw_slack = slack;
        drawing_rect = dlib::rectangle(p, p);
    }
    else if (selection && edges_at(shown[*selection].rect, p, slack).any())
    {
        // Tried before box_at, so an edge of the selected box can be grabbed from just outside it
        // or over another box.
        gesture = gesture_kind::resizing;
        held_edges = edges_at(shown[*selection].rect, p, slack);
    }
    else if ((selection = box_at(shown, p)))
        gesture = gesture_kind::moving;
    if (holding())
    {
        anchor = p;
        before_gesture = now();
        if (selection)
            held_rect = shown[*selection].rect;
    }
    return holding();
}

void box_edits::drag(dlib::point p)
{
    if (gesture == gesture_kind::drawing)
    {
        drawing_rect = dlib::rectangle(anchor, p);
        return;
    }
    if (gesture == gesture_kind::none)
        return;
    // Starts from the rectangle at the press, not from the last drag, so repeated calls don't add
    // up.
    dlib::rectangle r = held_rect;
    if (gesture == gesture_kind::moving)
        r = dlib::translate_rect(held_rect, p - anchor);
    else
    {
        // An edge stops at the opposite one: in a box from 10 to 50, dragging the left edge to 60
        // leaves it at 50, one pixel wide.
        if (held_edges.left)
            r.left() = std::min(p.x(), r.right());
        if (held_edges.right)
            r.right() = std::max(p.x(), r.left());
        if (held_edges.top)
            r.top() = std::min(p.y(), r.bottom());
        if (held_edges.bottom)
            r.bottom() = std::max(p.y(), r.top());
    }
    face_box& box = shown[*selection];
    box.rect = r;
    // Dragging a box back to where it was held gives it back its earlier by_hand value.
    box.by_hand = before_gesture.boxes[*selection].by_hand || r != held_rect;
}

bool box_edits::release(dlib::point p)
{
    if (!holding())
        return false;
    drag(p);
    // Widths count both end pixels: with slack 3, a drag from x 10 to 13 is 4 wide and passes, one
    // to 12 does not.
    if (gesture == gesture_kind::drawing && static_cast<long>(drawing_rect.width()) > draw_slack &&
        static_cast<long>(drawing_rect.height()) > draw_slack)
    {
        shown.push_back({drawing_rect, false, true});
        selection = shown.size() - 1;
    }
    gesture = gesture_kind::none;
    // A click that only changes the selection makes no undo step and keeps the redo list.
    if (same_boxes(shown, before_gesture.boxes))
        return false;
    record(std::move(before_gesture));
    return true;
}

std::optional<dlib::rectangle> box_edits::drawn() const
{
    if (gesture != gesture_kind::drawing)
        return std::nullopt;
    return drawing_rect;
}

bool box_edits::remove_selected()
{
    if (!selection || holding())
        return false;
    snapshot before = now();
    shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(*selection));
    // Cleared before record, so that the state stored for redo doesn't select an index that is
    // gone.
    selection.reset();
    record(std::move(before));
    return true;
}

bool box_edits::toggle_ignore_selected()
{
    if (!selection || holding())
        return false;
    snapshot before = now();
    shown[*selection].ignore = !shown[*selection].ignore;
    record(std::move(before));
    return true;
}

bool box_edits::undo()
{
    if (undone.empty() || holding())
        return false;
    redone.push_back(std::move(undone.back()));
    undone.pop_back();
    // The step keeps both its states as it moves between the lists, so redo can use the other one.
    restore(redone.back().before);
    return true;
}

bool box_edits::redo()
{
    if (redone.empty() || holding())
        return false;
    undone.push_back(std::move(redone.back()));
    redone.pop_back();
    restore(undone.back().after);
    return true;
}

bool box_edits::corrected() const
{
    return !same_places(shown, original);
}

void box_edits::restore(snapshot state)
{
    shown = std::move(state.boxes);
    selection = state.selection;
}

void box_edits::record(snapshot before)
{
    // now() supplies the state after the edit, so callers make their change first.
    undone.push_back({std::move(before), now()});
    redone.clear();
}
} // namespace facefinder
