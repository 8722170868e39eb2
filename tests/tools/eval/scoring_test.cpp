// Matching found boxes to faces: the counting rules behind every figure facefind eval prints.

#include "tools/eval/scoring.h"

#include <gtest/gtest.h>

using namespace facefinder;

namespace
{
// dlib rectangles include their right and bottom edges, hence the - 1: box(0, 0, 100) covers 0 to
// 99 and is 100 wide.
dlib::rectangle box(long left, long top, long side)
{
    return dlib::rectangle(left, top, left + side - 1, top + side - 1);
}

// One call of match_image and its expected outcome; found has one flag per truth face, in the
// order of the truth boxes.
struct match_case
{
    const char* name;
    image_truth truth;
    std::vector<scored_box> detections;
    unsigned long hits, false_positives, ignored;
    std::vector<bool> found;
};

TEST(match_image, counts_hits_false_positives_and_ignored_detections)
{
    // A shift of 34 leaves 66 common columns: 6600 / 13400 = 0.493, just under the limit. In the
    // greedy case the 0.9 detection overlaps the faces by 7000 / 13000 = 0.54 and 9000 / 11000 =
    // 0.82, so it takes the second. The 0.4 detection is then left with the first face, at 5500 /
    // 14500 = 0.38, and counts as a false positive.
    const std::vector<match_case> cases = {
        {"exact hit", {{box(0, 0, 100)}, {}}, {{box(0, 0, 100), 1}}, 1, 0, 0, {true}},
        {"IoU just below 0.5 misses", {{box(0, 0, 100)}, {}}, {{box(34, 0, 100), 1}}, 0, 1, 0, {false}},
        {"second detection of one face is a false positive",
         {{box(0, 0, 100)}, {}},
         {{box(2, 0, 100), 0.5}, {box(0, 0, 100), 0.9}},
         1,
         1,
         0,
         {true}},
        {"detection on an ignore box counts neither way",
         {{box(0, 0, 100)}, {box(300, 0, 100)}},
         {{box(300, 0, 100), 2}},
         0,
         0,
         1,
         {false}},
        {"a face takes precedence over an ignore box",
         {{box(0, 0, 100)}, {box(0, 0, 100)}},
         {{box(0, 0, 100), 2}},
         1,
         0,
         0,
         {true}},
        // Greedy: the strongest detection takes its best face even when that leaves the weaker
        // one nothing.
        {"greedy by confidence, best IoU first",
         {{box(0, 0, 100), box(40, 0, 100)}, {}},
         {{box(45, 0, 100), 0.4}, {box(30, 0, 100), 0.9}},
         1,
         1,
         0,
         {false, true}},
        {"no detections", {{box(0, 0, 50), box(100, 0, 50)}, {}}, {}, 0, 0, 0, {false, false}},
    };
    for (const auto& c : cases)
    {
        const image_outcome outcome = match_image(c.truth, c.detections, 0.5);
        unsigned long hits = 0, false_positives = 0;
        // Each ranked entry pairs a detection with whether it hit; detections on ignore boxes are
        // expected only in their own count.
        for (const auto& entry : outcome.ranked)
            (entry.second ? hits : false_positives) += 1;
        EXPECT_EQ(hits, c.hits) << c.name;
        EXPECT_EQ(false_positives, c.false_positives) << c.name;
        EXPECT_EQ(outcome.ignored_detections, c.ignored) << c.name;
        EXPECT_EQ(outcome.found, c.found) << c.name;
    }
}

TEST(score_sheet, summarises_images_into_the_last_line)
{
    score_sheet sheet;
    // Image 1: two faces, one found (confidence 0.9), one false positive (0.8).
    sheet.add(match_image({{box(0, 0, 100), box(200, 0, 100)}, {}},
                          {{box(0, 0, 100), 0.9}, {box(400, 0, 100), 0.8}}, 0.5));
    // Image 2: one face found at confidence 0.7.
    sheet.add(match_image({{box(0, 0, 100)}, {}}, {{box(0, 0, 100), 0.7}}, 0.5));
    // Precision is 2 hits of 3 detections, recall 2 of 3 faces, and one false positive over two
    // images gives 0.5. The ranking runs across both images: 0.9 hit, 0.8 miss, 0.7 hit.
    const score_summary s = sheet.summary();
    EXPECT_EQ(s.faces, 3u);
    EXPECT_EQ(s.hits, 2u);
    EXPECT_EQ(s.false_positives, 1u);
    // Ranked hit, miss, hit with one face never found: AP = (1 + 2/3) / 3.
    EXPECT_EQ(score_line(s), "precision 0.6667 recall 0.6667 ap 0.5556 fp_per_image 0.5000");
}

TEST(score_sheet, empty_run_is_not_a_division_by_zero)
{
    // With no image, face or detection each ratio would be 0 / 0; the expected values are 1 for
    // the first three figures and 0 for false positives.
    EXPECT_EQ(score_line(score_sheet().summary()),
              "precision 1.0000 recall 1.0000 ap 1.0000 fp_per_image 0.0000");
}
} // namespace
