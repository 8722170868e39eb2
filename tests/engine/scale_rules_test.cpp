/*
 * Checks the two detection filters and the scaling of rectangles back to x1 at their exact limits.
 * Each test runs a table of named cases, and a failed check prints the name of its case. A row is
 * made into a detection once, and both filters judge that same detection.
 */
#include "engine/scale_rules.h"
#include "tests/engine/detection_builders.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace facefinder;

TEST(scale_filters, boundaries)
{
    struct filter_case
    {
        const char* name;
        det_row row;
        bool base, small;
    };
    const double nan = std::nan("");
    // Corners are inclusive, so 0 to 79 is 80 pixels. The 48399x1 row passes the base filter, so
    // area counts, not side length. 0.174999996 would round to 0.175f as a float, so confidence
    // must be compared in double.
    const filter_case cases[] = {
        {"frontal passes whatever", {0, 0, 9, 9, 0.01, 0}, true, true},
        {"80x80 at the base minimum", {0, 0, 79, 79, 0.2, 1}, true, true},
        {"80x79 under it", {0, 0, 79, 78, 0.2, 1}, false, true},
        {"area 3800", {0, 0, 99, 37, 0.2, 2}, false, true},
        {"area 3799", {0, 0, 3798, 0, 0.2, 2}, false, false},
        {"area 48399", {0, 0, 48398, 0, 0.2, 2}, true, true},
        {"220x220 = 48400", {0, 0, 219, 219, 0.2, 2}, true, false},
        {"confidence exactly 0.175f", {0, 0, 99, 99, double(0.175f), 1}, true, true},
        {"confidence just under", {0, 0, 99, 99, 0.174999996, 1}, false, false},
        {"NaN confidence", {0, 0, 99, 99, nan, 1}, false, false},
        {"empty rectangle", {10, 0, 5, 99, 5.0, 3}, false, false},
        {"empty frontal rectangle", {10, 0, 5, 99, 5.0, 0}, true, true},
    };
    for (const filter_case& c : cases)
    {
        const auto d = make_detection(c.row);
        EXPECT_EQ(c.base, passes_base_filter(d)) << c.name;
        EXPECT_EQ(c.small, passes_small_filter(d)) << c.name;
    }
}

TEST(rescaled_rectangle, truncates_toward_zero)
{
    struct rescale_case
    {
        const char* name;
        dlib::rectangle upsampled;
        float factor;
        dlib::rectangle at_x1;
    };
    // Flooring would turn -1.5 into -2 instead of -1, and rounding would turn 1.75 into 2 instead
    // of 1.
    const rescale_case cases[] = {
        {"x2, odd and negative corners", dlib::rectangle(-3, 10, 101, 120), x2_to_x1,
         dlib::rectangle(-1, 5, 50, 60)},
        {"x4, toward zero on both sides", dlib::rectangle(7, -7, 7, -7), x4_to_x1,
         dlib::rectangle(1, -1, 1, -1)},
    };
    for (const rescale_case& c : cases)
        EXPECT_EQ(c.at_x1, rescaled_rectangle(c.upsampled, c.factor)) << c.name;
}
