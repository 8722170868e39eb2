/*
 * Scores detections in two stages. match_image() settles each detection of one image as a hit, a
 * false positive or a drop; a score_sheet then adds up these outcomes, and its summary() ranks the
 * detections of all images together for the average precision. Precision and recall are worked out
 * from the summed counts, so an image with many faces weighs more than one with few.
 */
#include "tools/eval/scoring.h"

#include <dlib/statistics/average_precision.h>

#include <algorithm>
#include <cstdio>

namespace facefinder
{
double iou(const dlib::rectangle& a, const dlib::rectangle& b)
{
    const double inter = a.intersect(b).area();
    // The shared part is in both areas and is taken off once: two boxes of 100 pixels sharing 50
    // cover 150 together, an IoU of 0.33.
    const double both = static_cast<double>(a.area()) + static_cast<double>(b.area()) - inter;
    return both > 0 ? inter / both : 0;
}

image_outcome match_image(const image_truth& truth, std::vector<scored_box> detections, double min_iou)
{
    // The stable sort keeps detections of equal confidence in the order given, so the matching is
    // repeatable. It works on the by-value parameter and leaves the caller's list alone.
    std::stable_sort(detections.begin(), detections.end(),
                     [](const scored_box& a, const scored_box& b) { return a.confidence > b.confidence; });
    image_outcome outcome;
    outcome.found.assign(truth.faces.size(), false);
    for (const scored_box& det : detections)
    {
        long best = -1;
        // Starting at min_iou makes one comparison serve as both the threshold and the search for
        // the best. An overlap of exactly min_iou counts, and of two equal overlaps the later face
        // wins.
        double best_iou = min_iou;
        for (size_t i = 0; i < truth.faces.size(); ++i)
        {
            const double overlap = iou(det.rect, truth.faces[i]);
            if (!outcome.found[i] && overlap >= best_iou)
            {
                best = static_cast<long>(i);
                best_iou = overlap;
            }
        }
        if (best >= 0)
        {
            outcome.found[best] = true;
            outcome.ranked.emplace_back(det.confidence, true);
            continue;
        }
        const bool on_ignored =
            std::any_of(truth.ignore.begin(), truth.ignore.end(),
                        [&](const dlib::rectangle& r) { return iou(det.rect, r) >= min_iou; });
        // A dropped detection is left out of ranked, so it touches neither precision nor average
        // precision.
        if (on_ignored)
            ++outcome.ignored_detections;
        else
            outcome.ranked.emplace_back(det.confidence, false);
    }
    return outcome;
}

double score_summary::precision() const
{
    const unsigned long found = hits + false_positives;
    return found ? static_cast<double>(hits) / found : 1.0;
}

double score_summary::recall() const
{
    return faces ? static_cast<double>(hits) / faces : 1.0;
}

double score_summary::fp_per_image() const
{
    return images ? static_cast<double>(false_positives) / images : 0.0;
}

void score_sheet::add(const image_outcome& outcome)
{
    ++totals.images;
    // found has one entry per truth face, matched or not, so its size is the image's face count.
    totals.faces += outcome.found.size();
    totals.ignored_detections += outcome.ignored_detections;
    for (const auto& entry : outcome.ranked)
        (entry.second ? totals.hits : totals.false_positives) += 1;
    ranked.insert(ranked.end(), outcome.ranked.begin(), outcome.ranked.end());
}

score_summary score_sheet::summary() const
{
    score_summary s = totals;
    std::vector<std::pair<double, bool>> order = ranked;
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<bool> hits;
    for (const auto& entry : order)
        hits.push_back(entry.second);
    // A hit marks one face that no other detection can take, so hits cannot exceed faces and the
    // unsigned difference does not wrap. With 10 faces and 7 hits, 3 are passed as missing.
    s.average_precision = dlib::average_precision(hits, s.faces - s.hits);
    return s;
}

std::string score_line(const score_summary& s)
{
    char line[160];
    std::snprintf(line, sizeof line, "precision %.4f recall %.4f ap %.4f fp_per_image %.4f", s.precision(),
                  s.recall(), s.average_precision, s.fp_per_image());
    return line;
}
} // namespace facefinder
