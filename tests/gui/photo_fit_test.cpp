#include "gui/photo_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace facefinder;

namespace
{
// The zoom steps of dlib's image_display (zoom_in and zoom_out of dlib 19.24), which Ctrl + mouse
// wheel takes: whole-number factors in or out, about a tenth per step, never past 100x in nor
// below 10 pixels out.
class dlib_like_view
{
public:
    dlib_like_view(view_extent photo_, long in_, long out_) : photo(photo_), in(in_), out(out_) {}

    view_extent shown() const
    {
        if (in != 1)
            return {photo.width * in, photo.height * in};
        return {photo.width / out, photo.height / out};
    }
    void zoom_in()
    {
        if (in < 100 && out == 1)
            in = in * 10 / 9 + 1;
        else if (out != 1)
            out = std::max(1L, out * 9 / 10);
    }
    void zoom_out()
    {
        if (in != 1)
            in = std::max(1L, in * 9 / 10);
        else if (std::max(photo.width, photo.height) / out > 10)
            out = out * 10 / 9 + 1;
    }

    view_zoom zoom() const { return {in, out}; }

private:
    view_extent photo;
    long in;
    long out;
};
} // namespace

TEST(photo_fit, the_largest_step_that_shows_the_whole_photograph)
{
    const view_extent display{796, 538}; // the display of an 800 x 600 window, inside its border
    struct case_t
    {
        const char* what;
        view_extent photo;
        view_extent area;
        long in; // the zoom the view starts at: `in` times larger, or `out` times smaller
        long out;
        view_extent expected;
    };
    const case_t cases[] = {
        {"smaller photograph stays at 1:1", {501, 333}, display, 1, 1, {501, 333}},
        {"photograph as large as the area", {796, 538}, display, 1, 1, {796, 538}},
        {"one pixel wider", {797, 538}, display, 1, 1, {398, 269}},
        {"10 MP: 1/5 is 800 wide, 1/6 fits", {4000, 2656}, display, 1, 1, {666, 442}},
        {"tall: its height decides", {1000, 3000}, display, 1, 1, {166, 500}},
        {"from a zoom the user chose, in", {4000, 2656}, display, 3, 1, {666, 442}},
        {"from a zoom the user chose, out", {4000, 2656}, display, 1, 11, {666, 442}},
        {"smaller photograph zoomed out: back to 1:1", {501, 333}, display, 1, 4, {501, 333}},
        {"smaller photograph zoomed in: back to 1:1", {501, 333}, display, 5, 1, {501, 333}},
        {"zoomed in and still fitting: back to 1:1", {100, 80}, display, 3, 1, {100, 80}},
        {"a larger display: a larger step", {4000, 2656}, {996, 658}, 1, 6, {800, 531}},
        {"no room at all: the smallest step", {100, 40}, {0, 0}, 1, 1, {9, 3}},
        {"no photograph", {0, 0}, display, 1, 1, {0, 0}},
    };
    for (const case_t& c : cases)
    {
        dlib_like_view view(c.photo, c.in, c.out);
        fit_view(view, c.photo, c.area);
        EXPECT_EQ(view.shown().width, c.expected.width) << c.what;
        EXPECT_EQ(view.shown().height, c.expected.height) << c.what;
    }
}

// Every step of the display's, in and out, read back from the size it shows. Far out, neighbouring
// steps can show the same size: any of them maps the screen to the photograph within a pixel.
TEST(photo_fit, the_zoom_read_back_from_the_size_shown)
{
    for (const view_extent photo :
         {view_extent{4000, 2656}, view_extent{501, 333}, view_extent{1000, 3000}, view_extent{97, 13}})
        for (void (dlib_like_view::*step)() : {&dlib_like_view::zoom_in, &dlib_like_view::zoom_out})
        {
            dlib_like_view view(photo, 1, 1);
            for (int i = 0; i < 40; ++i, (view.*step)())
            {
                const view_zoom read = zoom_of(photo, view.shown());
                const std::string what = std::to_string(photo.width) + "x" + std::to_string(photo.height) +
                                         " step " + std::to_string(i);
                EXPECT_EQ(read.in, view.zoom().in) << what;
                if (view.zoom().out <= 20)
                {
                    EXPECT_EQ(read.out, view.zoom().out) << what;
                }
                EXPECT_EQ(photo.width / read.out * read.in, view.shown().width) << what;
                EXPECT_EQ(photo.height / read.out * read.in, view.shown().height) << what;
            }
        }
    const view_zoom none = zoom_of({0, 0}, {0, 0});
    EXPECT_EQ(none.in, 1);
    EXPECT_EQ(none.out, 1);
}

TEST(photo_fit, the_zoom_in_percent)
{
    const struct
    {
        view_zoom zoom;
        long percent;
    } cases[] = {{{1, 1}, 100}, {{3, 1}, 300}, {{1, 2}, 50}, {{1, 3}, 33},
                 {{1, 6}, 17},  {{1, 9}, 11},  {{1, 400}, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(zoom_percent(c.zoom), c.percent) << c.zoom.in << "/" << c.zoom.out;
}
