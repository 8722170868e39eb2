#pragma once
// box_edits: the user's corrections of the boxes shown on a photograph, as dlib's labelling tool
// (imglab) takes them: a shift+drag draws a box, a press inside a box selects it and a drag moves
// it, a drag on an edge (or corner) of the selected box resizes it, and the selected box can be
// removed or marked to be ignored. Every edit can be undone and redone.
//
// Kept free of the window: points and rectangles are in photograph pixels, and how far from an
// edge a press still takes hold of it (`slack`) is given by the caller, who knows the zoom. A
// gesture (press, drags, release) is one edit, whatever the number of drags.
//
// THREAD SAFETY: none; one thread at a time (the window's event thread).

#include "gui/face_box.h"

#include <dlib/geometry/rectangle.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace facefinder
{
// The box a press at `p` selects: of the boxes that contain it, the smallest (so a box inside
// another can be reached), the later one of two as small.
std::optional<std::size_t> box_at(const std::vector<face_box>& boxes, dlib::point p);

// Which edges of `r` a press at `p` takes hold of: those within `slack` pixels of `p`, when `p`
// lies within `slack` of the rectangle; two at a corner.
struct box_edges
{
    bool left = false;
    bool top = false;
    bool right = false;
    bool bottom = false;

    bool any() const { return left || top || right || bottom; }
};
box_edges edges_at(const dlib::rectangle& r, dlib::point p, long slack);

// The boxes of the boxes list that count as faces: those not marked ignore.
std::size_t counted_faces(const std::vector<face_box>& boxes);

class box_edits
{
public:
    // Edits the boxes of `shown`, which must outlive this object; `shown` is changed by edits,
    // undo and redo, and whoever changes it otherwise calls start_over.
    explicit box_edits(std::vector<face_box>& shown);

    box_edits(const box_edits&) = delete;
    box_edits& operator=(const box_edits&) = delete;

    // `shown` holds boxes not made here (a search's faces, a photograph shown again): nothing is
    // selected, no gesture is under way, and the history starts again from them.
    //   ensures: !can_undo() && !can_redo() && !corrected()
    void start_over();

    // A press of the main button at `p`:
    //   - with `draw` (Shift held): a new box is drawn from `p`; nothing is selected meanwhile.
    //   - else on an edge of the selected box (edges_at): those edges follow the drags;
    //   - else inside a box (box_at): it is selected and follows the drags;
    //   - else nothing is selected.
    //   ensures: returns holding(): whether drags now change the boxes (else they are the
    //            caller's, for instance to pan the view).
    bool press(dlib::point p, long slack, bool draw);
    // The pointer dragged to `p` with the button still down; nothing without a gesture.
    void drag(dlib::point p);
    // The button released at `p`: the gesture ends, as one edit when it changed the boxes. A box
    // drawn with a side of `slack` pixels or less is not added (a shift+click draws nothing).
    //   ensures: returns whether the gesture changed the boxes (an edit was made).
    bool release(dlib::point p);
    bool holding() const { return gesture != gesture_kind::none; }

    // The box being drawn, while it is (in photograph pixels).
    std::optional<dlib::rectangle> drawn() const;

    // Each is one edit on the selected box; false, with nothing changed, when none is selected or
    // a gesture is under way.
    bool remove_selected();
    bool toggle_ignore_selected();

    // The boxes and the selection as they were before the last edit not undone / after the last
    // undone; false, with nothing changed, when there is none or a gesture is under way.
    bool undo();
    bool redo();
    bool can_undo() const { return !undone.empty(); }
    bool can_redo() const { return !redone.empty(); }

    std::optional<std::size_t> selected() const { return selection; }
    // Whether the boxes differ, in place or ignore flag, from those start_over took: what a new
    // search of the photograph would lose.
    bool corrected() const;

private:
    enum class gesture_kind
    {
        none,
        drawing,
        moving,
        resizing
    };
    struct snapshot
    {
        std::vector<face_box> boxes;
        std::optional<std::size_t> selection;
    };

    // One edit: the boxes and selection it found, and those it left.
    struct edit
    {
        snapshot before;
        snapshot after;
    };

    snapshot now() const { return {shown, selection}; }
    void restore(snapshot state);
    // Puts the edit that just changed the boxes from `before` on the history.
    void record(snapshot before);

    std::vector<face_box>& shown;
    std::vector<face_box> original; // as start_over found them
    std::optional<std::size_t> selection;
    std::vector<edit> undone; // the edits made, the last last
    std::vector<edit> redone; // the edits undone, the last undone last

    gesture_kind gesture = gesture_kind::none;
    snapshot before_gesture;
    dlib::point anchor;        // where the gesture's press was
    dlib::rectangle held_rect; // the held box as it was at the press
    box_edges held_edges;      // the edges a resize moves
    long draw_slack = 0;       // a box drawn this small or smaller is not added
    dlib::rectangle drawing_rect;
};
} // namespace facefinder
