// evaluate_group against a plain serial evaluation of the same rule on dlib's own pyramid and scan.

#include "engine/evaluate_group.h"
#include "tests/engine/photographs.h"
#include "tests/fixtures/detector_files.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms/interpolation.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

using namespace facefinder;

namespace
{
using scanner_type = detector::image_scanner_type;

// The serial reference: every detector on its own pyramid built with the group-wide paddings and
// limits (one shared pyramid is the same thing when cell sizes agree), all records pooled, sorted
// by confidence for groups of several detectors, then per-detector suppression.
detection_list serial_reference(const detector_group& group, const dlib::array2d<unsigned char>& img,
                                double adjust)
{
    unsigned long max_w = 0, max_h = 0, max_levels = 0;
    unsigned long min_w = ~0ul, min_h = ~0ul;
    for (const detector& d : group)
    {
        const scanner_type& s = d.get_scanner();
        max_w = std::max(max_w, s.get_fhog_window_width());
        max_h = std::max(max_h, s.get_fhog_window_height());
        max_levels = std::max(max_levels, s.get_max_pyramid_levels());
        min_w = std::min(min_w, s.get_min_pyramid_layer_width());
        min_h = std::min(min_h, s.get_min_pyramid_layer_height());
    }
    detection_list pooled;
    for (unsigned long i = 0; i < group.size(); ++i)
    {
        const scanner_type& s = group[i].get_scanner();
        fhog_pyramid feats;
        dlib::impl::create_fhog_pyramid<dlib::pyramid_down<6>>(
            img, s.get_feature_extractor(), feats, s.get_cell_size(), max_h, max_w, min_w, min_h, max_levels);
        for (unsigned long d = 0; d < group[i].num_detectors(); ++d)
        {
            const double thresh = group[i].get_processed_w(d).w(s.get_num_dimensions());
            std::vector<std::pair<double, dlib::rectangle>> hits;
            dlib::impl::detect_from_fhog_pyramid<dlib::pyramid_down<6>>(
                feats, s.get_feature_extractor(), group[i].get_processed_w(d).fb, thresh + adjust,
                s.get_fhog_window_height() - 2 * s.get_padding(),
                s.get_fhog_window_width() - 2 * s.get_padding(), s.get_cell_size(), max_h, max_w, hits);
            for (const auto& h : hits)
            {
                dlib::rect_detection r;
                r.detection_confidence = h.first - thresh;
                r.weight_index = i;
                r.rect = h.second;
                pooled.push_back(r);
            }
        }
    }
    if (group.size() > 1)
        std::stable_sort(pooled.begin(), pooled.end(),
                         [](const auto& a, const auto& b)
                         { return a.detection_confidence > b.detection_confidence; });
    detection_list out;
    for (const auto& r : pooled)
    {
        const auto& tester = group[r.weight_index].get_overlap_tester();
        const bool suppressed = std::any_of(
            out.begin(), out.end(),
            [&](const auto& a) { return a.weight_index == r.weight_index && tester(a.rect, r.rect); });
        if (!suppressed)
            out.push_back(r);
    }
    return out;
}

std::string describe(const dlib::rect_detection& d)
{
    std::ostringstream out;
    out << d.weight_index << " " << d.detection_confidence << " " << d.rect;
    return out.str();
}

void expect_same_records(const detection_list& expected, const detection_list& actual)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(expected[i].weight_index, actual[i].weight_index) << "record " << i;
        EXPECT_EQ(expected[i].detection_confidence, actual[i].detection_confidence) << "record " << i;
        EXPECT_EQ(expected[i].rect, actual[i].rect) << "record " << i << ": " << describe(actual[i]);
    }
}

// Records of equal confidence from different detectors come in no defined order; this puts them
// in detector order so that two correct results compare equal.
detection_list canonical(detection_list dets)
{
    std::stable_sort(dets.begin(), dets.end(),
                     [](const auto& a, const auto& b)
                     {
                         return std::make_tuple(-a.detection_confidence, a.weight_index) <
                                std::make_tuple(-b.detection_confidence, b.weight_index);
                     });
    return dets;
}

// The frontal detector and three of its own sub-detectors: the same faces found by several
// detectors with equal confidences, the hardest case for the order rules.
detector_group frontal_group_of_four()
{
    return {dlib::get_frontal_face_detector(), frontal_part(0), frontal_part(1), frontal_part(2)};
}

dlib::array2d<unsigned char> upsampled(const std::string& name)
{
    dlib::array2d<unsigned char> img = load_gray(name);
    dlib::pyramid_up(img);
    return img;
}

// A detector over a scanner with another cell size and its own weights: random filters with the
// threshold placed so that a few windows fire.
detector other_cell_size_detector(unsigned long cell_size)
{
    scanner_type scanner;
    scanner.set_detection_window_size(80, 80);
    scanner.set_cell_size(cell_size);
    dlib::matrix<double, 0, 1> w = dlib::randm(scanner.get_num_dimensions() + 1, 1) - 0.5;
    w(scanner.get_num_dimensions()) = 1.0;
    return detector(scanner, dlib::test_box_overlap(0.3), w);
}
} // namespace

// On a team and on the calling thread alone, the same records in the same order.
TEST(evaluate_group, group_of_four_equals_serial_rule_and_dlib)
{
    const detector_group group = frontal_group_of_four();
    for (const char* name : {"2008_002470.jpg", "2009_004587.jpg"})
    {
        SCOPED_TRACE(name);
        const auto img = upsampled(name);
        detection_list dets;
        evaluate_group(group, img, dets);
        ASSERT_FALSE(dets.empty());
        expect_same_records(canonical(serial_reference(group, img, 0)), canonical(dets));

        detection_list from_dlib;
        dlib::evaluate_detectors(group, img, from_dlib);
        expect_same_records(canonical(from_dlib), canonical(dets));

        detection_list alone;
        evaluate_group(group, img, alone, 0, search_threads::calling_thread);
        expect_same_records(dets, alone);

        for (size_t i = 1; i < dets.size(); ++i)
            EXPECT_GE(dets[i - 1].detection_confidence, dets[i].detection_confidence);
        for (const auto& d : dets)
            EXPECT_GE(d.detection_confidence, 0.0);
    }
}

// One detector with five sub-detectors: no sort, each sub-detector's hits in turn, suppression
// in that order.
TEST(evaluate_group, single_detector_keeps_sub_detector_order)
{
    const detector_group group = {dlib::get_frontal_face_detector()};
    const auto img = upsampled("2008_002470.jpg");
    detection_list dets;
    evaluate_group(group, img, dets);
    ASSERT_FALSE(dets.empty());
    expect_same_records(serial_reference(group, img, 0), dets);
}

TEST(evaluate_group, cell_sizes_that_differ_use_their_own_pyramids)
{
    const detector_group group = {dlib::get_frontal_face_detector(), other_cell_size_detector(6),
                                  other_cell_size_detector(10)};
    const auto img = load_gray("2008_001322.jpg");
    detection_list dets;
    evaluate_group(group, img, dets);
    expect_same_records(canonical(serial_reference(group, img, 0)), canonical(dets));
    EXPECT_TRUE(std::any_of(dets.begin(), dets.end(), [](const auto& d) { return d.weight_index > 0; }));
}

TEST(evaluate_group, threshold_adjustment_drops_weak_detections_but_keeps_confidence_origin)
{
    const detector_group group = frontal_group_of_four();
    const auto img = upsampled("2008_002470.jpg");
    detection_list plain, raised;
    evaluate_group(group, img, plain, 0);
    evaluate_group(group, img, raised, 0.5);
    expect_same_records(canonical(serial_reference(group, img, 0.5)), canonical(raised));
    EXPECT_LT(raised.size(), plain.size());
    for (const auto& d : raised)
        EXPECT_GE(d.detection_confidence, 0.5);
}

// A window scoring exactly its threshold is a detection, as in dlib's scan: with the threshold
// moved onto the score of the strongest face, that face alone is found, at confidence 0.
TEST(evaluate_group, a_window_scoring_exactly_the_threshold_is_kept)
{
    const detector front = frontal_part(0);
    const auto img = upsampled("2008_002470.jpg");
    detection_list dets;
    evaluate_group({front}, img, dets);
    ASSERT_FALSE(dets.empty());
    const dlib::rect_detection strongest = *std::max_element(
        dets.begin(), dets.end(),
        [](const auto& a, const auto& b) { return a.detection_confidence < b.detection_confidence; });
    detector::feature_vector_type w = front.get_w(0);
    // Scores are floats: the strongest window's score, exactly.
    w(w.size() - 1) = static_cast<float>(strongest.detection_confidence + w(w.size() - 1));
    const detector_group at_its_score = {detector(front.get_scanner(), front.get_overlap_tester(), w)};

    detection_list kept;
    evaluate_group(at_its_score, img, kept);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].rect, strongest.rect);
    EXPECT_EQ(kept[0].detection_confidence, 0.0);
    detection_list from_dlib;
    dlib::evaluate_detectors(at_its_score, img, from_dlib);
    expect_same_records(from_dlib, kept);
}

TEST(evaluate_group, empty_group_or_tiny_image_gives_nothing)
{
    detection_list dets(3);
    evaluate_group({}, load_gray("2008_002470.jpg"), dets);
    EXPECT_TRUE(dets.empty());

    dlib::array2d<unsigned char> tiny(19, 300);
    dlib::assign_all_pixels(tiny, 128);
    dets.resize(2);
    evaluate_group(frontal_group_of_four(), tiny, dets);
    EXPECT_TRUE(dets.empty());
}
