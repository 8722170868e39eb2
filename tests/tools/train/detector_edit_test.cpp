// Detector files made from trained ones: filter ranks as dlib's scanner sees them, filters cut
// to low rank, several detectors combined into one.

#include "tests/tools/train/made_detector.h"
#include "tools/train/detector_combine.h"
#include "tools/train/detector_rank.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace facefinder;

namespace
{
TEST(filter_cost, ranks_and_how_dlib_scans_them)
{
    // 40x40 windows are 7x7 cells: dlib scans separable filters while there are at most
    // 31 * 7 / 3 of them, i.e. two per plane.
    struct case_
    {
        const char* what;
        std::vector<double> strengths;
        unsigned long rank;
        bool separable;
    };
    // The limit 31 * 7 / 3 is 72 in whole numbers: rank two makes 62 filters and stays below it,
    // rank three makes 93 and does not.
    const std::vector<case_> cases = {
        {"rank one", {1.0}, 1, true},
        {"rank two", {1.0, 0.5}, 2, true},
        {"rank three", {1.0, 0.5, 0.2}, 3, false},
        {"full rank", {1, 1, 1, 1, 1, 1, 1}, 7, false},
        {"a part under dlib's cut (0.001 of the largest) is not counted", {1.0, 0.0005}, 1, true},
    };
    for (const case_& c : cases)
    {
        const filter_cost cost = cost_of(made_detector(c.strengths), 0);
        EXPECT_EQ(cost.plane_ranks, std::vector<unsigned long>(fhog_plane_count, c.rank)) << c.what;
        EXPECT_EQ(cost.separable_filters, fhog_plane_count * c.rank) << c.what;
        EXPECT_EQ(cost.runs_separable, c.separable) << c.what;
        // A separable filter costs one pass of 7 and another of 7 per cell, so 14; a 2-D filter
        // costs 7 * 7 = 49 per plane, whatever its rank.
        EXPECT_DOUBLE_EQ(cost.multiply_adds_per_cell,
                         c.separable ? fhog_plane_count * c.rank * 14.0 : fhog_plane_count * 49.0)
            << c.what;
    }
}

TEST(filter_cost, cutting_singular_values_lowers_the_rank_and_keeps_the_threshold)
{
    // The cut is relative to the largest strength, here 1.0: 0.01 keeps all three, 0.1 drops 0.05,
    // and 0.5 drops 0.3 as well.
    const detector det = made_detector({1.0, 0.3, 0.05}, 40, 0.25);
    struct case_
    {
        double relative;
        unsigned long rank;
    };
    for (const case_& c : std::vector<case_>{{0.0, 3}, {0.01, 3}, {0.1, 2}, {0.5, 1}})
    {
        const detector cut = with_low_rank_filters(det, c.relative);
        EXPECT_EQ(cost_of(cut, 0).separable_filters, fhog_plane_count * c.rank) << c.relative;
        // The last weight is the detection threshold, not part of a filter, so the cut must leave
        // it as it was.
        EXPECT_EQ(cut.get_w(0)(cut.get_w(0).size() - 1), 0.25) << c.relative;
    }
}

TEST(combined_detector, holds_every_part_in_order)
{
    const detector one = made_detector({1.0}, 40, 0.1);
    const detector two =
        combined_detector({made_detector({1.0, 0.5}, 40, 0.2), made_detector({1.0}, 40, 0.3)});
    // One input is itself a combination, so its two parts must be laid out flat after the first:
    // three detectors, not two. Sub-detector 1 is the part of rank two, which explains the doubled
    // filter count below.
    const detector all = combined_detector({one, two});
    ASSERT_EQ(all.num_detectors(), 3u);
    EXPECT_EQ(all.get_w(0), one.get_w(0));
    EXPECT_EQ(all.get_w(1), two.get_w(0));
    EXPECT_EQ(all.get_w(2), two.get_w(1));
    EXPECT_EQ(cost_of(all, 1).separable_filters, 2 * fhog_plane_count);
}

TEST(combined_detector, refuses_parts_of_another_window)
{
    try
    {
        // The second part fits and the third does not, which shows that parts after the second are
        // checked too and that the message counts them from one.
        combined_detector({made_detector({1.0}, 40), made_detector({1.0}, 40), made_detector({1.0}, 48)});
        FAIL() << "a 48x48 part was taken into a 40x40 detector";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ(e.what(), "detector 3 was made with other scanner settings than the first "
                               "(window 48x48 against 40x40)");
    }
}
} // namespace
