#include "engine/evaluate_group.h"

#include "engine/detail/fhog_filtering.h"
#include "engine/detail/fhog_level_stream.h"
#include "engine/detail/omp_team.h"
#include "engine/detail/scan_plan.h"
#include "engine/detail/team_barrier.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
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

// One sub-detector's filter, run over every level of its cell size's pyramid.
struct scan_filter
{
    unsigned long detector = 0;
    unsigned long sub = 0;
    int cell_size = 0;
};

using hit_list = std::vector<std::pair<double, dlib::rectangle>>;

// Rows of a level's saliency filtered at once: the work space of a scan is two bands of this many
// rows (and the filter's height) instead of two images of the level's size, about 100 MB over the
// team at the first level at x4 of a 12 megapixel photograph. The first pass of a separable filter
// runs over the rows a band reads, which overlap the next band's by the filter's height less one:
// a few per cent more of that pass on levels taller than a band.
constexpr long saliency_band_rows = 256;
// Where a level's filters are too few to share out evenly, they are cut into bands down to this
// many rows (scan_plan.h).
constexpr long least_saliency_band_rows = 32;

double threshold_of(const detector& d, unsigned long sub, double adjust_threshold)
{
    const scanner_type& scanner = d.get_scanner();
    return d.get_processed_w(sub).w(fhog_plane_count * scanner.get_fhog_window_width() *
                                    scanner.get_fhog_window_height()) +
           adjust_threshold;
}

// The rows each filter covers at this level, with what scanning them costs.
std::vector<filter_rows> rows_to_scan(const detector_group& group, const std::vector<scan_filter>& filters,
                                      int cell_size, const fhog_planes& planes)
{
    std::vector<filter_rows> rows(filters.size());
    for (std::size_t k = 0; k < filters.size(); ++k)
    {
        if (filters[k].cell_size != cell_size)
            continue;
        const fhog_filterbank& bank = group[filters[k].detector].get_processed_w(filters[k].sub).fb;
        const dlib::rectangle area = covered_area(bank, planes);
        if (area.is_empty())
            continue;
        const double width = double(area.width());
        // A band of a separable filter runs its first pass over the filter's height less one rows
        // more than its own.
        const double first_pass_overlap =
            runs_as_2d_filters(bank) ? 0.0
                                     : double(bank.filters[0].nr() - 1) * width *
                                           double(bank.num_separable_filters() * bank.filters[0].nc());
        rows[k] = {area.top(), area.bottom() + 1, multiply_adds_per_cell(bank) * width, first_pass_overlap};
    }
    return rows;
}

// The hits of one filter over a band of one level's rows, exactly as the per-level body of dlib's
// detect_from_fhog_pyramid finds them there (its filtering done by filter_bank_rows): saliency at
// or above the threshold, in row order, the window mapped back to the image and up the pyramid.
void scan_band(const detector& d, const scan_filter& item, unsigned long level, const fhog_planes& planes,
               const group_geometry& g, double adjust_threshold, const band_scan& band,
               dlib::array2d<float>& saliency, filter_scratch& scratch, hit_list& hits)
{
    const scanner_type& scanner = d.get_scanner();
    const auto& weights = d.get_processed_w(item.sub);
    const unsigned long box_width = scanner.get_fhog_window_width() - 2 * scanner.get_padding();
    const unsigned long box_height = scanner.get_fhog_window_height() - 2 * scanner.get_padding();
    const double threshold = threshold_of(d, item.sub, adjust_threshold);
    const dlib::pyramid_down<6> pyramid;

    const dlib::rectangle area = covered_area(weights.fb, planes);
    filter_bank_rows(weights.fb, planes, band.first_row, band.end_row, saliency, scratch);
    for (long r = band.first_row; r < band.end_row; ++r)
    {
        const float* const row = &saliency[r - band.first_row][0];
        for (long c = area.left(); c <= area.right(); ++c)
        {
            if (row[c] >= threshold)
            {
                dlib::rectangle rect = scanner.get_feature_extractor().feats_to_image(
                    dlib::centered_rect(dlib::point(c, r), box_width, box_height), item.cell_size,
                    int(g.max_window_height), int(g.max_window_width));
                rect = pyramid.rect_up(rect, level);
                hits.emplace_back(row[c], rect);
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
                    detection_list& dets, double adjust_threshold, search_threads threads,
                    const search_cancel* cancel)
{
    dets.clear();
    if (group.empty())
        return;

    const group_geometry g = measure_group(group);
    std::vector<scan_filter> filters;
    for (unsigned long i = 0; i < group.size(); ++i)
        for (unsigned long sub = 0; sub < group[i].num_detectors(); ++sub)
            filters.push_back({i, sub, int(group[i].get_scanner().get_cell_size())});
    const int team = team_size(threads);

    // hits[k][level]: filter k's hits at that level of its pyramid.
    std::vector<std::vector<hit_list>> hits(filters.size());
    std::exception_ptr failure;
    const auto keep_first_failure = [&failure]
    {
    // An exception may not leave a parallel region; the first one is raised once every thread
    // has stopped.
#pragma omp critical(face_finder_failure)
        if (!failure)
            failure = std::current_exception();
    };

    // One pyramid per cell size in the group (one for the whole group when they agree), made level
    // by level: the team makes a level's planes, every filter of that cell size scans them, and
    // the next level takes their place.
    std::vector<int> cell_sizes;
    for (const scan_filter& f : filters)
        if (std::find(cell_sizes.begin(), cell_sizes.end(), f.cell_size) == cell_sizes.end())
            cell_sizes.push_back(f.cell_size);
    for (const int cell_size : cell_sizes)
    {
        fhog_level_stream stream(img, cell_size, int(g.max_window_height), int(g.max_window_width),
                                 g.min_layer_width, g.min_layer_height, g.max_levels, team);
        // plans[level]: the level's scans and how they are dealt; band_hits[level][i]: the hits of
        // its scan i.
        std::vector<level_plan> plans(stream.levels());
        std::vector<std::vector<hit_list>> band_hits(stream.levels());
        for (std::size_t k = 0; k < filters.size(); ++k)
            if (filters[k].cell_size == cell_size)
                hits[k].resize(stream.levels());
        team_barrier barrier(team);
#pragma omp parallel num_threads(team)
        {
            // A runtime that gives fewer threads than asked for (OMP_DYNAMIC) has them meet at its
            // own barrier.
            std::optional<joined_team> joined;
            if (omp_get_num_threads() == team)
                joined.emplace(barrier);
            const std::size_t member = std::size_t(omp_get_thread_num());
            dlib::array2d<float> saliency;
            filter_scratch scratch;
            // Every member reads `failure` only just after the barrier that follows the level's
            // set-up, where nobody writes it, so all leave the loop at the same level. (Read at the
            // top of the loop instead, a member could see the master's set-up fail there and leave
            // while the others wait at the barrier: the team would never meet again.)
            for (unsigned long level = 0; level < stream.levels(); ++level)
            {
                // On the calling thread, always the same one: the C library keeps a heap per thread,
                // and only an allocation from the heap the previous level's planes went back to
                // takes their memory rather than fresh pages.
#pragma omp master
                try
                {
                    // A cancellation leaves as a failure does, at the same barrier for the whole team.
                    stop_if_cancelled(cancel);
                    stream.prepare(level);
                    // Dealt among the threads the runtime gave, which may be fewer than asked for.
                    plans[level] =
                        plan_level(rows_to_scan(group, filters, cell_size, stream.planes()),
                                   omp_get_num_threads(), least_saliency_band_rows, saliency_band_rows);
                    band_hits[level].resize(plans[level].scans.size());
                }
                catch (...)
                {
                    keep_first_failure();
                }
                team_wait();
                if (failure)
                    break;
                stream.make_level();
                team_wait();
                try
                {
                    const level_plan& plan = plans[level];
                    if (member < plan.dealt.size())
                        for (std::size_t i : plan.dealt[member])
                        {
                            const scan_filter& f = filters[plan.scans[i].filter];
                            scan_band(group[f.detector], f, level, stream.planes(), g, adjust_threshold,
                                      plan.scans[i], saliency, scratch, band_hits[level][i]);
                        }
                }
                catch (...)
                {
                    keep_first_failure();
                }
                // The next level's planes replace these only once every scan of them is done.
                team_wait();
            }
        }
        if (failure)
            std::rethrow_exception(failure);
        // A filter's bands are in row order, so its hits come out in row order, as dlib's scan
        // finds them.
        for (unsigned long level = 0; level < stream.levels(); ++level)
            for (std::size_t i = 0; i < plans[level].scans.size(); ++i)
            {
                hit_list& all = hits[plans[level].scans[i].filter][level];
                all.insert(all.end(), band_hits[level][i].begin(), band_hits[level][i].end());
            }
    }

    // Each sub-detector's hits, level by level, sorted as dlib's scan sorts them; records in
    // detector and sub-detector order.
    detection_list accumulated;
    for (std::size_t k = 0; k < filters.size(); ++k)
    {
        hit_list found;
        for (const hit_list& level_hits : hits[k])
            found.insert(found.end(), level_hits.begin(), level_hits.end());
        std::sort(found.rbegin(), found.rend(), dlib::impl::compare_pair_rect);
        const double threshold = threshold_of(group[filters[k].detector], filters[k].sub, 0.0);
        for (const auto& hit : found)
        {
            dlib::rect_detection record;
            record.detection_confidence = hit.first - threshold;
            record.weight_index = filters[k].detector;
            record.rect = hit.second;
            accumulated.push_back(record);
        }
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
