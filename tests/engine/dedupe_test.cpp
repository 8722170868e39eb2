/*
 * Runs duplicate removal over small detection lists and compares the survivors as text. The table
 * fixes both halves of the rule: which two boxes count as duplicates, and which of them stays. Of
 * two duplicates the later one wins if its index is 0 or its confidence is strictly higher;
 * otherwise the earlier one stays. A separate test covers what the call leaves in its input list,
 * which it overwrites.
 */
#include "engine/dedupe.h"
#include "tests/engine/detection_builders.h"

#include <gtest/gtest.h>

using namespace facefinder;

namespace
{
struct dedupe_case
{
    const char* name;
    detection_list input;
    detection_list expected;
};

// Rows are {left, top, right, bottom, confidence, weight_index}; index 0 is the frontal detector.
const std::vector<dedupe_case>& dedupe_cases()
{
    // Overlapping boxes are duplicates once they share enough in one direction: 20 of 30 both ways
    // is not enough, 21 of 30 across is. One shared column also counts, since those boxes share
    // all 30 rows. In "several passes" the third box loses to the first and goes, though the first
    // itself loses to the second. In "three mutual duplicates" the second beats the first by index
    // 0, the third beats the second by 2.0 to 1.0, and the first beats the third by 3.0 to 2.0;
    // with no overall winner, all stay.
    static const std::vector<dedupe_case> cases = {
        {"empty", {}, {}},
        {"single", make_detections({{0, 0, 29, 29, 1.0, 1}}), make_detections({{0, 0, 29, 29, 1.0, 1}})},
        {"same box, later more confident", make_detections({{0, 0, 29, 29, 1.0, 1}, {0, 0, 29, 29, 2.0, 2}}),
         make_detections({{0, 0, 29, 29, 2.0, 2}})},
        {"same box, earlier more confident",
         make_detections({{0, 0, 29, 29, 2.0, 1}, {0, 0, 29, 29, 1.0, 2}}),
         make_detections({{0, 0, 29, 29, 2.0, 1}})},
        {"equal confidence keeps the earlier",
         make_detections({{0, 0, 29, 29, 1.0, 1}, {5, 5, 34, 34, 1.0, 2}}),
         make_detections({{0, 0, 29, 29, 1.0, 1}})},
        {"later frontal wins over confidence",
         make_detections({{0, 0, 29, 29, 2.0, 1}, {5, 5, 34, 34, 0.5, 0}}),
         make_detections({{5, 5, 34, 34, 0.5, 0}})},
        {"earlier frontal has no precedence",
         make_detections({{0, 0, 29, 29, 0.5, 0}, {5, 5, 34, 34, 2.0, 1}}),
         make_detections({{5, 5, 34, 34, 2.0, 1}})},
        {"earlier frontal more confident", make_detections({{0, 0, 29, 29, 2.0, 0}, {5, 5, 34, 34, 0.5, 1}}),
         make_detections({{0, 0, 29, 29, 2.0, 0}})},
        {"two frontal: the later", make_detections({{0, 0, 29, 29, 9.0, 0}, {5, 5, 34, 34, 0.5, 0}}),
         make_detections({{5, 5, 34, 34, 0.5, 0}})},
        {"one shared column is a duplicate",
         make_detections({{0, 0, 29, 29, 1.0, 1}, {29, 0, 58, 29, 2.0, 2}}),
         make_detections({{29, 0, 58, 29, 2.0, 2}})},
        {"touching is not", make_detections({{0, 0, 29, 29, 1.0, 1}, {30, 0, 59, 29, 2.0, 2}}),
         make_detections({{0, 0, 29, 29, 1.0, 1}, {30, 0, 59, 29, 2.0, 2}})},
        {"20 of 30 is at the limit", make_detections({{0, 0, 29, 29, 1.0, 1}, {10, 10, 39, 39, 2.0, 2}}),
         make_detections({{0, 0, 29, 29, 1.0, 1}, {10, 10, 39, 39, 2.0, 2}})},
        {"21 of 30 is over it", make_detections({{0, 0, 29, 29, 1.0, 1}, {9, 10, 38, 39, 2.0, 2}}),
         make_detections({{9, 10, 38, 39, 2.0, 2}})},
        {"containment", make_detections({{0, 0, 99, 99, 1.0, 1}, {40, 40, 49, 49, 2.0, 2}}),
         make_detections({{40, 40, 49, 49, 2.0, 2}})},
        {"chain", make_detections({{0, 0, 29, 29, 1.0, 1}, {20, 0, 49, 29, 2.0, 2}, {40, 0, 69, 29, 1.5, 3}}),
         make_detections({{20, 0, 49, 29, 2.0, 2}})},
        {"several passes",
         make_detections({{0, 0, 29, 29, 1.0, 1}, {20, 0, 49, 29, 3.0, 2}, {-20, 0, 9, 29, 0.5, 3}}),
         make_detections({{20, 0, 49, 29, 3.0, 2}})},
        {"three mutual duplicates all survive",
         make_detections({{0, 0, 29, 29, 3.0, 1}, {2, 2, 31, 31, 1.0, 0}, {4, 4, 33, 33, 2.0, 2}}),
         make_detections({{0, 0, 29, 29, 3.0, 1}, {2, 2, 31, 31, 1.0, 0}, {4, 4, 33, 33, 2.0, 2}})},
        {"empty box inside a box, empty first",
         make_detections({{10, 0, 5, 5, 2.0, 1}, {0, 0, 29, 29, 1.0, 2}}),
         make_detections({{10, 0, 5, 5, 2.0, 1}})},
        {"empty box inside a box, empty last",
         make_detections({{0, 0, 29, 29, 1.0, 1}, {10, 0, 5, 5, 2.0, 2}}),
         make_detections({{10, 0, 5, 5, 2.0, 2}})},
        {"two different empty boxes", make_detections({{10, 0, 5, 5, 1.0, 1}, {20, 0, 5, 5, 2.0, 2}}),
         make_detections({{10, 0, 5, 5, 1.0, 1}, {20, 0, 5, 5, 2.0, 2}})},
    };
    return cases;
}
} // namespace

TEST(dedupe_detections, table)
{
    for (const dedupe_case& c : dedupe_cases())
    {
        // A copy, because the call writes to its input and the table is shared and const.
        detection_list in = c.input;
        detection_list out;
        dedupe_detections(in, out);
        // Comparing the text makes the order of the survivors count, along with box, confidence
        // and index.
        EXPECT_EQ(describe(c.expected), describe(out)) << c.name;
    }
}

// After the call the input list holds the old contents of the output list, as if swapped. A caller
// cannot read its detections from the input afterwards, and stale records in the output do not mix
// with the result.
TEST(dedupe_detections, input_receives_what_output_held)
{
    detection_list in = make_detections({{0, 0, 29, 29, 1.0, 1}, {0, 0, 29, 29, 2.0, 2}});
    detection_list out = make_detections({{7, 7, 8, 8, 0.1, 3}});
    dedupe_detections(in, out);
    EXPECT_EQ(describe(make_detections({{0, 0, 29, 29, 2.0, 2}})), describe(out));
    EXPECT_EQ(describe(make_detections({{7, 7, 8, 8, 0.1, 3}})), describe(in));
}
