#include "gui/window_placement.h"

#include <gtest/gtest.h>

using namespace facefinder;

TEST(window_placement, dialogs_go_over_their_window_and_stay_on_the_screen)
{
    struct case_t
    {
        const char* what;
        dlib::rectangle owner;
        unsigned long screen_width;
        unsigned long screen_height;
        dlib::point expected; // of a 520 x 340 dialog
        frame_extents frame = {};
    };
    const case_t cases[] = {
        {"window at the corner", {0, 0, 799, 599}, 1024, 768, {140, 130}},
        {"window moved", {100, 80, 899, 679}, 1024, 768, {240, 210}},
        {"window half off the right edge", {700, 0, 1499, 599}, 1024, 768, {504, 130}},
        {"window half off the top-left corner", {-300, -200, 499, 399}, 1024, 768, {0, 0}},
        {"window smaller than the dialog", {400, 300, 599, 399}, 1024, 768, {240, 180}},
        {"screen smaller than the dialog", {0, 0, 799, 599}, 400, 300, {0, 0}},
        // Under a window manager: the position of the frame, its client area centered over the window's.
        {"framed, window moved", {100, 80, 899, 679}, 1024, 768, {239, 191}, {1, 1, 19, 1}},
        // The window at 1300,700 of a 1600 x 1000 screen: the frame ends at row 999, not 1019.
        {"framed, window near the bottom-right corner",
         {1300, 700, 2099, 1299},
         1600,
         1000,
         {1078, 640},
         {1, 1, 19, 1}},
        {"framed, window half off the top-left corner",
         {-300, -200, 499, 399},
         1024,
         768,
         {0, 0},
         {1, 1, 19, 1}},
        {"framed, screen smaller than the dialog", {0, 0, 799, 599}, 400, 300, {0, 0}, {1, 1, 19, 1}},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(centered_over(c.owner, 520, 340, c.screen_width, c.screen_height, c.frame), c.expected)
            << c.what;
}
