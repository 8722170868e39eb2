/*
 * Checks how presses, drags and releases of a pointer turn into edits of a list of face boxes. The
 * first two tests cover the pure questions of which box a point selects and which edges it holds.
 * The rest give box_edits a vector owned by the test, drive it with gestures and look for the
 * result in that same vector, which therefore has to outlive the editor. A gesture runs press,
 * drags, release, and counts as one step of undo and redo only if it changed a box.
 */
#include "gui/box_edits.h"

#include <gtest/gtest.h>

#include <string>

using namespace facefinder;

namespace
{
// The reach of an edge in pixels, the last pixel included: with a right edge at 199, a press at
// 202 holds it and one at 203 does not.
const long slack = 3;

face_box found(long l, long t, long r, long b)
{
    // The last flag is by_hand, so a box written {rect, false, true} in the tables below is one
    // drawn, moved or resized by the user.
    return {dlib::rectangle(l, t, r, b), false, false};
}

// Two faces as a search finds them, the second inside a larger third.
std::vector<face_box> three_faces()
{
    // Rectangles include their last pixel, so the boxes are 40, 20 and 100 pixels wide. Tests
    // refer to them by index: 0 stands alone, and 1 lies inside 2.
    return {found(10, 10, 49, 49), found(110, 110, 129, 129), found(100, 100, 199, 199)};
}

// A press, drags through the points given and a release at the last: whether it made an edit.
bool gesture(box_edits& edits, dlib::point from, std::vector<dlib::point> through, bool draw = false)
{
    // The result of the press is dropped here, because a press on no box is a normal case; its
    // return value has its own check in a later test.
    edits.press(from, slack, draw);
    for (const dlib::point& p : through)
        edits.drag(p);
    // With no points to drag through, the release falls where the press was, which makes the
    // gesture a plain click.
    return edits.release(through.empty() ? from : through.back());
}
} // namespace

TEST(box_edits, the_box_a_press_selects)
{
    const std::vector<face_box> boxes = three_faces();
    const struct
    {
        dlib::point p;
        std::optional<std::size_t> expected;
    } cases[] = {
        {{10, 10}, 0},            // the corner pixel is inside
        {{49, 49}, 0},            //
        {{50, 30}, std::nullopt}, // just outside
        {{150, 150}, 2},          // in the large box only
        {{120, 120}, 1},          // in both: the smaller one
        {{0, 0}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(box_at(boxes, c.p), c.expected) << c.p;
    // Equal areas leave the size rule undecided, so the higher index has to win.
    EXPECT_EQ(box_at({found(0, 0, 9, 9), found(0, 0, 9, 9)}, {5, 5}), 1u)
        << "of two alike, the later (drawn on top)";
}

TEST(box_edits, the_edges_a_press_holds)
{
    const dlib::rectangle r(100, 100, 199, 149);
    const struct
    {
        const char* what;
        dlib::point p;
        bool left, top, right, bottom;
    } cases[] = {
        {"on the left edge", {100, 120}, true, false, false, false},
        {"just outside the right edge", {202, 120}, false, false, true, false},
        {"too far outside", {203, 120}, false, false, false, false},
        {"inside, away from the edges", {150, 125}, false, false, false, false},
        {"near the top edge, inside", {150, 103}, false, true, false, false},
        {"the bottom-right corner", {201, 151}, false, false, true, true},
        {"beyond the edge's end", {100, 160}, false, false, false, false},
    };
    // An edge is held only alongside its own length: (100, 160) is exactly on the left edge's
    // column but 11 pixels below the bottom at 149, so nothing is held.
    for (const auto& c : cases)
    {
        const box_edges e = edges_at(r, c.p, slack);
        EXPECT_EQ(e.left, c.left) << c.what;
        EXPECT_EQ(e.top, c.top) << c.what;
        EXPECT_EQ(e.right, c.right) << c.what;
        EXPECT_EQ(e.bottom, c.bottom) << c.what;
    }
    // At x = 12 the left edge is 2 pixels away and the right one 1, both within the slack. Holding
    // both would leave it unclear which one a drag moves.
    const box_edges narrow = edges_at(dlib::rectangle(10, 10, 13, 40), {12, 25}, slack);
    EXPECT_TRUE(narrow.right && !narrow.left) << "a narrow box: the nearer edge only";
}

TEST(box_edits, gestures_change_the_boxes_as_dragged)
{
    const struct
    {
        const char* what;
        std::vector<dlib::point> presses; // the first is a click that selects, the second starts the gesture
        std::vector<dlib::point> through;
        bool draw;
        std::vector<face_box> expected;
        // The editor's selection after the last release; a box just drawn is the new last one,
        // index 3.
        std::optional<std::size_t> selected;
    } cases[] = {
        {"shift+drag draws a box by hand, selected",
         {{300, 300}},
         {{320, 310}, {340, 360}},
         true,
         {found(10, 10, 49, 49),
          found(110, 110, 129, 129),
          found(100, 100, 199, 199),
          {dlib::rectangle(300, 300, 340, 360), false, true}},
         3},
        {"drawn from the bottom-right up",
         {{340, 360}},
         {{300, 300}},
         true,
         {found(10, 10, 49, 49),
          found(110, 110, 129, 129),
          found(100, 100, 199, 199),
          {dlib::rectangle(300, 300, 340, 360), false, true}},
         3},
        {"a shift+click draws nothing", {{300, 300}}, {{302, 302}}, true, three_faces(), std::nullopt},
        {"a drag inside a box moves it",
         {{20, 20}},
         {{25, 22}, {30, 25}},
         false,
         {{dlib::rectangle(20, 15, 59, 54), false, true},
          found(110, 110, 129, 129),
          found(100, 100, 199, 199)},
         0},
        {"a click inside a box selects it only", {{20, 20}}, {}, false, three_faces(), 0},
        {"a click outside every box selects none",
         {{20, 20}, {70, 70}},
         {},
         false,
         three_faces(),
         std::nullopt},
        {"the selected box's right edge dragged",
         {{20, 20}, {50, 30}},
         {{80, 31}},
         false,
         {{dlib::rectangle(10, 10, 80, 49), false, true},
          found(110, 110, 129, 129),
          found(100, 100, 199, 199)},
         0},
        {"its top-left corner dragged",
         {{20, 20}, {9, 11}},
         {{0, 5}},
         false,
         {{dlib::rectangle(0, 5, 49, 49), false, true}, found(110, 110, 129, 129), found(100, 100, 199, 199)},
         0},
        {"an edge dragged past the other stops there",
         {{20, 20}, {10, 30}},
         {{90, 30}},
         false,
         {{dlib::rectangle(49, 10, 49, 49), false, true},
          found(110, 110, 129, 129),
          found(100, 100, 199, 199)},
         0},
        {"an edge of a box not selected is a press inside it: a move",
         {{10, 30}},
         {{0, 30}},
         false,
         {{dlib::rectangle(0, 10, 39, 49), false, true},
          found(110, 110, 129, 129),
          found(100, 100, 199, 199)},
         0},
    };
    for (const auto& c : cases)
    {
        std::vector<face_box> boxes = three_faces();
        box_edits edits(boxes);
        // Every press but the last is a click that only sets up the selection. A row with one
        // press therefore starts its gesture with nothing selected, which is why a press on an
        // edge there moves the box.
        for (std::size_t i = 0; i + 1 < c.presses.size(); ++i)
            gesture(edits, c.presses[i], {});
        // A move is measured from the press: (20, 20) to (30, 25) shifts box 0 by 10 and 5, and
        // the drag point between adds nothing. A held edge goes to the pointer itself: pressed at
        // x = 50 and dragged to 80, the right edge ends at 80, not 79.
        const bool released = gesture(edits, c.presses.back(), c.through, c.draw);
        // A fatal check, since the loop below indexes both lists by the same number.
        ASSERT_EQ(boxes.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < boxes.size(); ++i)
        {
            EXPECT_EQ(boxes[i].rect, c.expected[i].rect) << c.what << ", box " << i;
            EXPECT_EQ(boxes[i].by_hand, c.expected[i].by_hand) << c.what << ", box " << i;
            EXPECT_FALSE(boxes[i].ignore) << c.what;
        }
        EXPECT_EQ(edits.selected(), c.selected) << c.what;
        // Works for this table because a drawn box makes the count four and the moves and resizes
        // all act on box 0. A row that changes another box needs a different test here.
        const bool changed = c.expected.size() != 3 || c.expected[0].by_hand;
        EXPECT_EQ(released, changed) << c.what;
        EXPECT_EQ(edits.can_undo(), changed) << c.what << ": a gesture is one edit, a click none";
        EXPECT_EQ(edits.corrected(), changed) << c.what;
        EXPECT_FALSE(edits.holding()) << c.what;
    }
}

TEST(box_edits, the_box_being_drawn_is_shown_until_released)
{
    std::vector<face_box> boxes;
    box_edits edits(boxes);
    EXPECT_FALSE(edits.drawn());
    EXPECT_TRUE(edits.press({50, 60}, slack, true));
    edits.drag({20, 90});
    ASSERT_TRUE(edits.drawn());
    // The press and the pointer are opposite corners in whatever order: (50, 60) and (20, 90) give
    // left 20, top 60, right 50, bottom 90.
    EXPECT_EQ(*edits.drawn(), dlib::rectangle(20, 60, 50, 90));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(edits.undo()) << "no undo in the middle of a gesture";
    edits.release({20, 90});
    EXPECT_FALSE(edits.drawn());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(edits.press({300, 300}, slack, false)) << "a press on no box leaves the drag to the caller";
}

TEST(box_edits, removed_and_ignored_boxes_leave_the_count)
{
    std::vector<face_box> boxes = three_faces();
    box_edits edits(boxes);
    EXPECT_FALSE(edits.remove_selected()) << "nothing selected";
    EXPECT_FALSE(edits.toggle_ignore_selected());
    EXPECT_EQ(counted_faces(boxes), 3u);

    // A click selects without making an edit, so it serves to aim the calls that act on the
    // selected box.
    gesture(edits, {20, 20}, {});
    EXPECT_TRUE(edits.toggle_ignore_selected());
    EXPECT_TRUE(boxes[0].ignore);
    EXPECT_FALSE(boxes[0].by_hand) << "marked, not moved";
    EXPECT_EQ(counted_faces(boxes), 2u);
    EXPECT_EQ(edits.selected(), 0u) << "it stays selected";

    // This point is in box 2 only, so removing it leaves the indexes of 0 and 1 as they were. Box
    // 0 is still ignored, hence one counted face of two.
    gesture(edits, {150, 150}, {});
    EXPECT_TRUE(edits.remove_selected());
    EXPECT_EQ(edits.selected(), std::nullopt);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].rect, three_faces()[1].rect);
    EXPECT_EQ(counted_faces(boxes), 1u);
}

TEST(box_edits, undo_and_redo_walk_the_edits_both_ways)
{
    std::vector<face_box> boxes = three_faces();
    box_edits edits(boxes);
    // states[i] and selections[i] hold what is expected after i edits, with entry 0 the untouched
    // start.
    std::vector<std::vector<face_box>> states = {boxes};
    std::vector<std::optional<std::size_t>> selections = {std::nullopt};
    auto note = [&]
    {
        states.push_back(boxes);
        selections.push_back(edits.selected());
    };
    gesture(edits, {20, 20}, {{40, 40}}); // moved
    note();
    EXPECT_TRUE(edits.toggle_ignore_selected());
    note();
    gesture(edits, {300, 300}, {{330, 340}}, true); // drawn
    note();
    // This click changes the selection between two edits but gets no note: it must not take an
    // undo step of its own.
    gesture(edits, {150, 150}, {});
    EXPECT_TRUE(edits.remove_selected());
    note();

    auto expect_state = [&](std::size_t i, const std::string& what)
    {
        // A failure here leaves only the lambda, so the boxes are not indexed out of range and the
        // walk goes on.
        ASSERT_EQ(boxes.size(), states[i].size()) << what;
        for (std::size_t b = 0; b < boxes.size(); ++b)
        {
            EXPECT_EQ(boxes[b].rect, states[i][b].rect) << what;
            EXPECT_EQ(boxes[b].ignore, states[i][b].ignore) << what;
            EXPECT_EQ(boxes[b].by_hand, states[i][b].by_hand) << what;
        }
    };
    // The decrement happens in the condition, so with five states the body sees 3, 2, 1, 0: one
    // undo for each of the four edits, and no wrap below zero.
    for (std::size_t i = states.size() - 1; i-- > 0;)
    {
        EXPECT_TRUE(edits.undo());
        expect_state(i, "undone to state " + std::to_string(i));
    }
    EXPECT_FALSE(edits.undo());
    EXPECT_FALSE(edits.corrected());
    for (std::size_t i = 1; i < states.size(); ++i)
    {
        EXPECT_TRUE(edits.redo());
        expect_state(i, "redone to state " + std::to_string(i));
        // Redo brings back the selection as well as the boxes, for instance none after the
        // removal.
        EXPECT_EQ(edits.selected(), selections[i]) << i;
    }
    EXPECT_FALSE(edits.redo());

    EXPECT_TRUE(edits.undo());
    // Box 0 lies at 30 to 69 after its first move, so (40, 40) is well clear of its edges and the
    // drag moves it.
    gesture(edits, {40, 40}, {{45, 45}}); // a new edit after an undo drops what was undone
    EXPECT_FALSE(edits.can_redo());
    EXPECT_TRUE(edits.undo());
    // The removal was undone before the new edit, so undoing that edit returns to state 3, the one
    // with the drawn box.
    expect_state(states.size() - 2, "the new edit undone");
}

TEST(box_edits, corrected_means_a_new_search_would_lose_something)
{
    std::vector<face_box> boxes = three_faces();
    box_edits edits(boxes);
    gesture(edits, {20, 20}, {{30, 30}});
    EXPECT_TRUE(edits.corrected());
    // The box now starts at 20, so a press at 30 is beyond the slack of its edges and moves it by
    // -10 rather than resizing it.
    gesture(edits, {30, 30}, {{20, 20}}); // moved back
    EXPECT_FALSE(edits.corrected()) << "in place again";
    // So corrected() goes by where the boxes are, not by the by_hand mark, which stays once set.
    EXPECT_TRUE(boxes[0].by_hand) << "though moved by hand";

    // The list is replaced behind the editor's back, as after a new search. start_over then drops
    // the history and the selection, which belong to the old boxes, and the new ones become what
    // corrected() compares with.
    boxes = {found(1, 1, 20, 20)};
    edits.start_over();
    EXPECT_FALSE(edits.can_undo());
    EXPECT_FALSE(edits.corrected());
    EXPECT_EQ(edits.selected(), std::nullopt);
}
