#include "engine/evaluate_group.h"

#include "engine/detail/fhog_filtering.h"
#include "engine/detail/fhog_pyramid.h"
#include "engine/detail/omp_team.h"
#include "engine/detail/scan_plan.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

namespace facefinder
{

namespace
{
using scanner_type = detector::image_scanner_type;

// Values the whole group shares: one pyramid must suit every detector of it.
struct group_geometry
{
    unsigned long max_window_width = 0;
    unsigned long max_window_height = 0;
    unsigned long max_levels = 0;
    unsigned long min_layer_width = std::numeric_limits<unsigned long>::max();
    unsigned long min_layer_height = std::numeric_limits<unsigned long>::max();
};

group_geometry measure_group(const detector_group& group)
{
    group_geometry g;
    for (const detector& d : group)
    {
        const scanner_type& s = d.get_scanner();
        g.max_window_width = std::max(g.max_window_width, s.get_fhog_window_width());
        g.max_window_height = std::max(g.max_window_height, s.get_fhog_window_height());
        g.max_levels = std::max(g.max_levels, s.get_max_pyramid_levels());
        g.min_layer_width = std::min(g.min_layer_width, s.get_min_pyramid_layer_width());
        g.min_layer_height = std::min(g.min_layer_height, s.get_min_pyramid_layer_height());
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

// One sub-detector's filter over one pyramid level.
struct scan_item
{
    unsigned long detector = 0;
    unsigned long sub = 0;
    unsigned long level = 0;
    const fhog_pyramid* pyramid = nullptr;
    int cell_size = 0;
};

// The hits of one item, exactly as the per-level body of dlib's detect_from_fhog_pyramid finds
// them (its filtering done by apply_filter_bank): saliency at or above the threshold, the window mapped back
// to the image and up the pyramid.
void scan_level(const detector& d, const scan_item& item, const group_geometry& g, double adjust_threshold,
                dlib::array2d<float>& saliency, filter_scratch& scratch,
                std::vector<std::pair<double, dlib::rectangle>>& hits)
{
    const scanner_type& scanner = d.get_scanner();
    const auto& weights = d.get_processed_w(item.sub);
    const unsigned long window_width = scanner.get_fhog_window_width();
    const unsigned long window_height = scanner.get_fhog_window_height();
    const unsigned long box_width = window_width - 2 * scanner.get_padding();
    const unsigned long box_height = window_height - 2 * scanner.get_padding();
    const double threshold = weights.w(fhog_plane_count * window_width * window_height) + adjust_threshold;
    const dlib::pyramid_down<6> pyramid;

    const dlib::rectangle area =
        apply_filter_bank(weights.fb, (*item.pyramid)[item.level], saliency, scratch);
    for (long r = area.top(); r <= area.bottom(); ++r)
    {
        for (long c = area.left(); c <= area.right(); ++c)
        {
            if (saliency[r][c] >= threshold)
            {
                dlib::rectangle rect = scanner.get_feature_extractor().feats_to_image(
                    dlib::centered_rect(dlib::point(c, r), box_width, box_height), item.cell_size,
                    int(g.max_window_height), int(g.max_window_width));
                rect = pyramid.rect_up(rect, item.level);
                hits.emplace_back(saliency[r][c], rect);
            }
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

    // One pyramid per cell size in the group (one for the whole group when they agree), each built
    // on the full team before any scan starts.
    const group_geometry g = measure_group(group);
    std::map<int, fhog_pyramid> pyramids;
    for (const detector& d : group)
    {
        const int cell_size = int(d.get_scanner().get_cell_size());
        if (pyramids.count(cell_size) == 0)
            build_group_pyramid(img, g, cell_size, pyramids[cell_size]);
    }

    std::vector<scan_item> items;
    std::vector<double> costs;
    for (unsigned long i = 0; i < group.size(); ++i)
    {
        const int cell_size = int(group[i].get_scanner().get_cell_size());
        const fhog_pyramid& pyramid = pyramids.at(cell_size);
        for (unsigned long sub = 0; sub < group[i].num_detectors(); ++sub)
        {
            const double per_cell = multiply_adds_per_cell(group[i].get_processed_w(sub).fb);
            for (unsigned long level = 0; level < pyramid.size(); ++level)
            {
                items.push_back({i, sub, level, &pyramid, cell_size});
                costs.push_back(per_cell * double(pyramid[level][0].size()));
            }
        }
    }
    const std::vector<std::vector<std::size_t>> plan = deal_by_cost(costs, engine_team_size);

    std::vector<std::vector<std::pair<double, dlib::rectangle>>> hits(items.size());
    std::exception_ptr failure;
#pragma omp parallel num_threads(engine_team_size)
    {
        const std::size_t member = std::size_t(omp_get_thread_num());
        dlib::array2d<float> saliency;
        filter_scratch scratch;
        try
        {
            if (member < plan.size())
                for (std::size_t k : plan[member])
                    scan_level(group[items[k].detector], items[k], g, adjust_threshold, saliency, scratch,
                               hits[k]);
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

    // Each sub-detector's hits, level by level, sorted as dlib's scan sorts them; records in
    // detector and sub-detector order.
    detection_list accumulated;
    for (std::size_t first = 0; first < items.size();)
    {
        std::size_t end = first;
        std::vector<std::pair<double, dlib::rectangle>> found;
        while (end < items.size() && items[end].detector == items[first].detector &&
               items[end].sub == items[first].sub)
        {
            found.insert(found.end(), hits[end].begin(), hits[end].end());
            ++end;
        }
        std::sort(found.rbegin(), found.rend(), dlib::impl::compare_pair_rect);
        const detector& d = group[items[first].detector];
        const scanner_type& scanner = d.get_scanner();
        const double threshold =
            d.get_processed_w(items[first].sub)
                .w(fhog_plane_count * scanner.get_fhog_window_width() * scanner.get_fhog_window_height());
        for (const auto& hit : found)
        {
            dlib::rect_detection record;
            record.detection_confidence = hit.first - threshold;
            record.weight_index = items[first].detector;
            record.rect = hit.second;
            accumulated.push_back(record);
        }
        first = end;
    }

    if (group.size() > 1)
        std::sort(accumulated.begin(), accumulated.end(), ranks_before);

    for (const dlib::rect_detection& candidate : accumulated)
    {
        if (!overlaps_accepted(group, dets, candidate))
            dets.push_back(candidate);
    }
}
} // namespace facefinder
