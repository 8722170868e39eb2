#include "engine/evaluate_group.h"

#include "engine/fhog_pyramid.h"
#include "engine/omp_team.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <tuple>
#include <utility>

namespace
{
using scanner_type = detector::image_scanner_type;

// Values the whole group shares: one pyramid must suit every detector of it.
struct group_geometry
{
    int reference_cell_size = 0;
    unsigned long max_window_width = 0;
    unsigned long max_window_height = 0;
    unsigned long max_levels = 0;
    unsigned long min_layer_width = std::numeric_limits<unsigned long>::max();
    unsigned long min_layer_height = std::numeric_limits<unsigned long>::max();
    bool cell_sizes_agree = true;
};

group_geometry measure_group(const detector_group& group)
{
    group_geometry g;
    g.reference_cell_size = int(group.front().get_scanner().get_cell_size());
    for (const detector& d : group)
    {
        const scanner_type& s = d.get_scanner();
        g.max_window_width = std::max(g.max_window_width, s.get_fhog_window_width());
        g.max_window_height = std::max(g.max_window_height, s.get_fhog_window_height());
        g.max_levels = std::max(g.max_levels, s.get_max_pyramid_levels());
        g.min_layer_width = std::min(g.min_layer_width, s.get_min_pyramid_layer_width());
        g.min_layer_height = std::min(g.min_layer_height, s.get_min_pyramid_layer_height());
        if (int(s.get_cell_size()) != g.reference_cell_size)
            g.cell_sizes_agree = false;
    }
    return g;
}

void build_group_pyramid(const dlib::array2d<unsigned char>& img, const group_geometry& g, int cell_size,
                         fhog_pyramid& pyramid)
{
    build_fhog_pyramid(img, pyramid, cell_size, int(g.max_window_height), int(g.max_window_width),
                       g.min_layer_width, g.min_layer_height, g.max_levels);
}

// Orders by descending confidence. Ties are broken by detector position and then by rectangle, so
// that the result does not depend on which thread appended first: the same photograph always gives
// the same faces.
bool ranks_before(const dlib::rect_detection& a, const dlib::rect_detection& b)
{
    if (a.detection_confidence != b.detection_confidence)
        return a.detection_confidence > b.detection_confidence;
    if (a.weight_index != b.weight_index)
        return a.weight_index < b.weight_index;
    const dlib::rectangle& ra = a.rect;
    const dlib::rectangle& rb = b.rect;
    return std::make_tuple(ra.top(), ra.left(), ra.bottom(), ra.right()) <
           std::make_tuple(rb.top(), rb.left(), rb.bottom(), rb.right());
}

// Scans one detector over the pyramid and appends its detections to `accumulated`.
void scan_detector(const detector& d, unsigned long position, const fhog_pyramid& pyramid, int cell_size,
                   const group_geometry& g, double adjust_threshold, detection_list& accumulated)
{
    const scanner_type& scanner = d.get_scanner();
    const unsigned long window_width = scanner.get_fhog_window_width();
    const unsigned long window_height = scanner.get_fhog_window_height();
    const unsigned long box_width = window_width - 2 * scanner.get_padding();
    const unsigned long box_height = window_height - 2 * scanner.get_padding();
    const unsigned long threshold_index = fhog_plane_count * window_width * window_height;

    std::vector<std::pair<double, dlib::rectangle>> hits;
    for (unsigned long sub = 0; sub < d.num_detectors(); ++sub)
    {
        const auto& weights = d.get_processed_w(sub);
        const double threshold = weights.w(threshold_index);
        dlib::impl::detect_from_fhog_pyramid<dlib::pyramid_down<6>>(
            pyramid, scanner.get_feature_extractor(), weights.fb, threshold + adjust_threshold, box_height,
            box_width, cell_size, int(g.max_window_height), int(g.max_window_width), hits);
        for (const auto& hit : hits)
        {
            dlib::rect_detection record;
            record.detection_confidence = hit.first - threshold;
            record.weight_index = position;
            record.rect = hit.second;
#pragma omp critical(face_finder_accumulation)
            accumulated.push_back(record);
        }
    }
}

bool overlaps_accepted(const detector_group& group, const detection_list& accepted,
                       const dlib::rect_detection& candidate)
{
    const dlib::test_box_overlap& tester = group[candidate.weight_index].get_overlap_tester();
    for (const dlib::rect_detection& a : accepted)
    {
        if (a.weight_index == candidate.weight_index && tester(a.rect, candidate.rect))
            return true;
    }
    return false;
}
} // namespace

void evaluate_group(const detector_group& group, const dlib::array2d<unsigned char>& img,
                    detection_list& dets, double adjust_threshold)
{
    dets.clear();
    if (group.empty())
        return;

    const group_geometry g = measure_group(group);
    fhog_pyramid shared;
    if (g.cell_sizes_agree)
        build_group_pyramid(img, g, g.reference_cell_size, shared);

    detection_list accumulated;
    std::exception_ptr failure;
    const int n = int(group.size());
#pragma omp parallel for num_threads(engine_team_size) schedule(static)
    for (int i = 0; i < n; ++i)
    {
        try
        {
            if (g.cell_sizes_agree)
            {
                scan_detector(group[i], i, shared, g.reference_cell_size, g, adjust_threshold, accumulated);
            }
            else
            {
                const int cell_size = int(group[i].get_scanner().get_cell_size());
                fhog_pyramid own;
                build_group_pyramid(img, g, cell_size, own);
                scan_detector(group[i], i, own, cell_size, g, adjust_threshold, accumulated);
            }
        }
        catch (...)
        {
            // An exception may not leave a parallel region; the first one is raised once every
            // thread has stopped.
#pragma omp critical(face_finder_failure)
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);

    if (group.size() > 1)
        std::sort(accumulated.begin(), accumulated.end(), ranks_before);

    for (const dlib::rect_detection& candidate : accumulated)
    {
        if (!overlaps_accepted(group, dets, candidate))
            dets.push_back(candidate);
    }
}
