/*
 * Runs a table of merges and checks both lists afterwards. The test merges copies of each row's
 * two lists and compares the primary with the expected list, while the secondary must end up
 * empty. Together the rows fix the rules: an unmatched secondary is appended; a matched one is
 * dropped, unless it is frontal and the first primary it matches is not, in which case that
 * primary is removed and the secondary appended.
 */
#include "engine/merge.h"
#include "tests/engine/detection_builders.h"

#include <gtest/gtest.h>

using namespace facefinder;

namespace
{
struct merge_case
{
    const char* name;
    detection_list primary;
    detection_list secondary;
    // The primary list after the merge: the primaries that stay, in their old order, then the
    // secondaries taken in, in theirs. A replacement goes to the end, not into the gap, as the box
    // at 100 in the "order" row shows.
    detection_list expected;
};

// Rows are {left, top, right, bottom, confidence, weight_index}; index 0 is the frontal detector.
const std::vector<merge_case>& merge_cases()
{
    // Corners are inclusive, so {0, 0, 19, 4} covers 20 x 5 = 100 pixels. With the primary
    // starting at x = 4 the overlap is 16 x 5 = 80: 80% of the secondary but only 59% of the
    // primary's 135, and it matches. A primary wholly inside the secondary matches too, though it
    // fills only 100 of 10000. Secondaries are not compared with each other: {1, 1, 30, 30} shares
    // 841 of its 900 pixels with the frontal box just added and is still kept.
    static const std::vector<merge_case> cases = {
        {"empty secondary",
         make_detections({{0, 0, 29, 29, 1, 1}}),
         {},
         make_detections({{0, 0, 29, 29, 1, 1}})},
        {"empty primary takes all, overlapping too",
         {},
         make_detections({{0, 0, 29, 29, 1, 0}, {1, 1, 30, 30, 1, 2}}),
         make_detections({{0, 0, 29, 29, 1, 0}, {1, 1, 30, 30, 1, 2}})},
        {"frontal inside side replaces it",
         make_detections({{0, 0, 29, 29, 1, 1}, {100, 100, 129, 129, 1, 2}}),
         make_detections({{1, 1, 28, 28, 0.1, 0}}),
         make_detections({{100, 100, 129, 129, 1, 2}, {1, 1, 28, 28, 0.1, 0}})},
        {"non-frontal is dropped whatever its confidence",
         make_detections({{0, 0, 29, 29, 1, 1}, {100, 100, 129, 129, 1, 2}}),
         make_detections({{1, 1, 28, 28, 9, 1}}),
         make_detections({{0, 0, 29, 29, 1, 1}, {100, 100, 129, 129, 1, 2}})},
        {"frontal never replaces frontal", make_detections({{0, 0, 29, 29, 1, 0}}),
         make_detections({{1, 1, 28, 28, 1, 0}}), make_detections({{0, 0, 29, 29, 1, 0}})},
        {"75 of 100 is not a match", make_detections({{5, 0, 30, 4, 1, 1}}),
         make_detections({{0, 0, 19, 4, 1, 2}}), make_detections({{5, 0, 30, 4, 1, 1}, {0, 0, 19, 4, 1, 2}})},
        {"80 of 100 is", make_detections({{4, 0, 30, 4, 1, 1}}), make_detections({{0, 0, 19, 4, 1, 2}}),
         make_detections({{4, 0, 30, 4, 1, 1}})},
        {"measured against the secondary's area only", make_detections({{40, 40, 109, 109, 1, 2}}),
         make_detections({{0, 0, 99, 99, 1, 0}}),
         make_detections({{40, 40, 109, 109, 1, 2}, {0, 0, 99, 99, 1, 0}})},
        {"edge overlap 80", make_detections({{0, 0, 99, 99, 1, 2}}), make_detections({{92, 0, 101, 9, 1, 0}}),
         make_detections({{92, 0, 101, 9, 1, 0}})},
        {"edge overlap 70", make_detections({{0, 0, 99, 99, 1, 2}}), make_detections({{93, 0, 102, 9, 1, 0}}),
         make_detections({{0, 0, 99, 99, 1, 2}, {93, 0, 102, 9, 1, 0}})},
        {"secondary containing primary", make_detections({{40, 40, 49, 49, 1, 2}}),
         make_detections({{0, 0, 99, 99, 1, 0}}), make_detections({{0, 0, 99, 99, 1, 0}})},
        {"first match decides (frontal first)", make_detections({{0, 0, 29, 29, 1, 0}, {0, 0, 29, 29, 1, 2}}),
         make_detections({{0, 0, 29, 29, 5, 0}}),
         make_detections({{0, 0, 29, 29, 1, 0}, {0, 0, 29, 29, 1, 2}})},
        {"first match decides (side first)", make_detections({{0, 0, 29, 29, 1, 2}, {0, 0, 29, 29, 1, 0}}),
         make_detections({{0, 0, 29, 29, 5, 0}}),
         make_detections({{0, 0, 29, 29, 1, 0}, {0, 0, 29, 29, 5, 0}})},
        {"a replaced primary is gone for later secondaries",
         make_detections({{0, 0, 29, 29, 1, 2}, {200, 200, 229, 229, 1, 1}}),
         make_detections({{0, 0, 29, 29, 1, 0}, {1, 1, 30, 30, 2, 0}}),
         make_detections({{200, 200, 229, 229, 1, 1}, {0, 0, 29, 29, 1, 0}, {1, 1, 30, 30, 2, 0}})},
        {"order", make_detections({{0, 0, 9, 9, 1, 1}, {100, 0, 109, 9, 1, 2}, {200, 0, 209, 9, 1, 3}}),
         make_detections({{300, 0, 309, 9, 1, 2}, {100, 0, 109, 9, 1, 0}, {400, 0, 409, 9, 1, 1}}),
         make_detections({{0, 0, 9, 9, 1, 1},
                          {200, 0, 209, 9, 1, 3},
                          {300, 0, 309, 9, 1, 2},
                          {100, 0, 109, 9, 1, 0},
                          {400, 0, 409, 9, 1, 1}})},
        {"empty secondary box matches any box", make_detections({{0, 0, 29, 29, 1, 1}}),
         make_detections({{10, 0, 5, 5, 1, 0}}), make_detections({{10, 0, 5, 5, 1, 0}})},
        {"two different empty boxes do not match", make_detections({{20, 0, 5, 5, 1, 1}}),
         make_detections({{10, 0, 5, 5, 1, 0}}), make_detections({{20, 0, 5, 5, 1, 1}, {10, 0, 5, 5, 1, 0}})},
    };
    return cases;
}
} // namespace

TEST(merge_detections, table)
{
    for (const merge_case& c : merge_cases())
    {
        // The merge changes both lists and the table is const, so each case works on copies.
        detection_list primary = c.primary;
        detection_list secondary = c.secondary;
        // 0.75 is exact in binary, so the row with 75 of 100 lies right on the limit and shows
        // that the limit itself is no match.
        merge_detections(primary, secondary, 0.75f);
        EXPECT_EQ(describe(c.expected), describe(primary)) << c.name;
        EXPECT_TRUE(secondary.empty()) << c.name;
    }
}
