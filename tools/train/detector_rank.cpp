/*
 * Works out what a detector costs to scan, cuts its filters to a lower rank, and describes it in
 * text. The costs are read from the filter bank held for each sub-detector, so nothing is scanned
 * or timed. The description adds up the costs of the sub-detectors, while the cut returns a
 * changed copy and leaves its argument alone.
 */
#include "tools/train/detector_rank.h"

#include "engine/filter_bank_cost.h"

#include <sstream>

namespace facefinder
{
filter_cost cost_of(const detector& det, unsigned long sub)
{
    const fhog_filterbank& bank = det.get_processed_w(sub).fb;
    filter_cost cost;
    for (const auto& parts : bank.row_filters)
        cost.plane_ranks.push_back(parts.size());
    cost.separable_filters = bank.num_separable_filters();
    cost.runs_separable = !runs_as_2d_filters(bank);
    cost.multiply_adds_per_cell = multiply_adds_per_cell(bank);
    return cost;
}

detector with_low_rank_filters(const detector& det, double relative)
{
    detector cut = det;
    // Each pass cuts one sub-detector of the previous pass's result; starting again from det would
    // keep only the last cut.
    for (unsigned long sub = 0; sub < det.num_detectors(); ++sub)
        cut = dlib::threshold_filter_singular_values(cut, relative, sub);
    return cut;
}

std::string describe_detector(const detector& det)
{
    const auto& scanner = det.get_scanner();
    std::ostringstream text;
    text << det.num_detectors() << " sub-detector" << (det.num_detectors() == 1 ? "" : "s") << ", window "
         << scanner.get_detection_window_width() << "x" << scanner.get_detection_window_height() << " px ("
         << scanner.get_fhog_window_width() << "x" << scanner.get_fhog_window_height() << " cells)\n";
    double total = 0;
    for (unsigned long sub = 0; sub < det.num_detectors(); ++sub)
    {
        const filter_cost cost = cost_of(det, sub);
        const auto& w = det.get_w(sub);
        // The threshold is the last element of the weight vector, after the filter weights.
        text << "sub-detector " << sub << ": threshold " << w(w.size() - 1) << ", plane ranks";
        for (unsigned long rank : cost.plane_ranks)
            text << " " << rank;
        text << " (" << cost.separable_filters << " separable filters), scanned as "
             << (cost.runs_separable ? "separable filters" : "2-D filters") << ", "
             << cost.multiply_adds_per_cell << " multiply-adds per cell\n";
        total += cost.multiply_adds_per_cell;
    }
    text << "whole file: " << total << " multiply-adds per cell\n";
    return text.str();
}
} // namespace facefinder
