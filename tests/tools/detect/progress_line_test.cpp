// The progress line's text, fitted to the terminal's width.

#include "tools/detect/progress_line.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace facefinder;

namespace
{
struct line_case
{
    progress_state state;
    size_t columns;
    std::string expected;
};

// Each case compares the whole string, so a change to the wording, the rounding or the order in
// which parts are dropped shows up here.
TEST(progress_line, text_fits_the_terminal_and_the_bar_fills_as_done_over_total)
{
    // 50000 of 100000 after 4000 s: 12.5 a second, 4000 s left; 82 characters with a whole bar.
    const progress_state half_of_many{50000, 100000, 1234567, 4000, false};
    // These figures take 59 characters, and a whole bar adds 23: 20 cells, two brackets and a
    // space.
    const std::string half_figures = "50000/100000 photographs, 1234567 faces, 12/s, 1:06:40 left";
    // The text stays at least one column short of the width. At 80 columns, 79 - 59 - 3 leaves 17
    // cells, and half of them, 8.5, shows as 8 filled. At 68 there are 5 cells; 67 would leave 4,
    // and the bar goes. Below 60 the time left goes, then the rate, and at 20 the text is cut at
    // 19 characters.
    const std::vector<line_case> cases = {
        {{0, 0, 0, 0, true}, 80, "[....................] 0/0+ photographs, 0 faces, --/s, finding more"},
        {{0, 0, 0, 2, false}, 80, "[....................] 0/0 photographs, 0 faces, --/s, -- left"},
        {{12, 40, 37, 5.2, false},
         80,
         "[######..............] 12/40 photographs, 37 faces, 2.31/s, 0:12 left"},
        {{12, 40, 37, 5.2, true},
         80,
         "[######..............] 12/40+ photographs, 37 faces, 2.31/s, finding more"},
        {{40, 40, 90, 10, false},
         200,
         "[####################] 40/40 photographs, 90 faces, 4.00/s, 0:00 left"},
        {half_of_many, 83, "[##########..........] " + half_figures},
        {half_of_many, 80, "[########.........] " + half_figures},
        {half_of_many, 68, "[##...] " + half_figures},
        {half_of_many, 67, half_figures},
        {half_of_many, 60, half_figures},
        {half_of_many, 59, "50000/100000 photographs, 1234567 faces, 12/s"},
        {half_of_many, 40, "50000/100000 photographs, 1234567 faces"},
        {half_of_many, 20, "50000/100000 photog"},
        {half_of_many, 1, ""},
        {half_of_many, 0, ""},
    };
    for (const line_case& c : cases)
    {
        const std::string text = progress_text(c.state, c.columns);
        EXPECT_EQ(text, c.expected) << c.state.done << "/" << c.state.total << " at " << c.columns
                                    << " columns";
        // With 0 columns the bound becomes 1, which the empty text meets; no size is below 0.
        EXPECT_LT(text.size(), std::max<size_t>(c.columns, 1)) << c.columns << " columns";
    }
}
} // namespace
