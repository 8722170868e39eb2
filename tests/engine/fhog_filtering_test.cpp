// The filtering of a scan must give dlib's saliency image bit for bit: a detection is a saliency
// at or above the threshold, and its confidence is that value.

#include "engine/detail/fhog_filtering.h"
#include "tests/fixtures/detector_files.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/rand.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace facefinder;

namespace
{
// Random features; with `zero_border`, a ring of zeros that wide all round, as the padding of a
// pyramid level, and one zero row inside, as a flat black band.
fhog_planes random_planes(long rows, long cols, long zero_border, dlib::rand& rnd)
{
    fhog_planes planes;
    planes.resize(fhog_plane_count);
    for (auto& plane : planes)
    {
        plane.set_size(rows, cols);
        for (long r = 0; r < rows; ++r)
            for (long c = 0; c < cols; ++c)
            {
                const bool zero =
                    zero_border > 0 && (r < zero_border || r >= rows - zero_border || c < zero_border ||
                                        c >= cols - zero_border || r == rows / 2);
                plane[r][c] = zero ? 0.0f : float(rnd.get_random_double() * 0.4);
            }
    }
    return planes;
}

// A detector of random weights: its filters have full rank, so dlib runs them as 2-D filters.
detector random_detector(dlib::rand& rnd)
{
    detector::image_scanner_type scanner;
    scanner.set_detection_window_size(84, 84);
    dlib::matrix<double, 0, 1> w(scanner.get_num_dimensions() + 1);
    for (long i = 0; i < w.size(); ++i)
        w(i) = rnd.get_random_gaussian();
    return detector(scanner, dlib::test_box_overlap(), w);
}

// A detector for a window of `width` x `height` pixels whose filter planes are each of rank two, so
// that dlib runs them separable: one-dimensional passes of the filter's width and height.
detector low_rank_detector(long width, long height, dlib::rand& rnd)
{
    detector::image_scanner_type scanner;
    scanner.set_detection_window_size(width, height);
    dlib::matrix<double, 0, 1> w(scanner.get_num_dimensions() + 1);
    const long cols = long(scanner.get_fhog_window_width()), rows = long(scanner.get_fhog_window_height());
    for (long plane = 0; plane < long(fhog_plane_count); ++plane)
    {
        dlib::matrix<double> f = dlib::zeros_matrix<double>(rows, cols);
        for (int rank = 0; rank < 2; ++rank)
        {
            dlib::matrix<double, 0, 1> u(rows), v(cols);
            for (long r = 0; r < rows; ++r)
                u(r) = rnd.get_random_gaussian();
            for (long c = 0; c < cols; ++c)
                v(c) = rnd.get_random_gaussian();
            f += u * dlib::trans(v);
        }
        for (long r = 0; r < rows; ++r)
            for (long c = 0; c < cols; ++c)
                w(plane * rows * cols + r * cols + c) = f(r, c);
    }
    w(w.size() - 1) = 0;
    return detector(scanner, dlib::test_box_overlap(), w);
}

// Whether `bands` of `rows_per_band` rows, filtered one at a time, hold dlib's saliency bit for bit
// over the covered area.
::testing::AssertionResult same_saliency_in_bands(const fhog_filterbank& bank, const fhog_planes& planes,
                                                  const dlib::array2d<float>& expected,
                                                  const dlib::rectangle& area, long rows_per_band)
{
    filter_scratch scratch;
    dlib::array2d<float> band;
    for (long first_row = area.top(); first_row <= area.bottom(); first_row += rows_per_band)
    {
        const long end_row = std::min(first_row + rows_per_band, area.bottom() + 1);
        filter_bank_rows(bank, planes, first_row, end_row, band, scratch);
        if (band.nr() != end_row - first_row || band.nc() != planes[0].nc())
            return ::testing::AssertionFailure() << "band of " << band.nr() << "x" << band.nc();
        for (long r = first_row; r < end_row; ++r)
            for (long c = area.left(); c <= area.right(); ++c)
                if (std::memcmp(&expected[r][c], &band[r - first_row][c], sizeof(float)) != 0)
                    return ::testing::AssertionFailure()
                           << "(" << r << "," << c << ") in bands of " << rows_per_band << ": "
                           << band[r - first_row][c] << " != " << expected[r][c];
    }
    return ::testing::AssertionSuccess();
}
} // namespace

// Level sizes from smaller than a filter up to wide ones, so that every count of left-over
// columns (0 to 7) and of left-over rows occurs; the frontal detector's filters run separable,
// the random detector's as full 2-D filters, and low-rank ones of other sizes as one-dimensional
// passes of every length modulo 3 (dlib's sums run on three chains; the taps left over join the
// first). Bands of one row, of a few rows (the last one shorter) and of the whole area give the
// same values as dlib's whole image.
TEST(filter_bank_rows, equals_dlib_for_separable_and_full_filters_at_every_size_in_any_bands)
{
    dlib::rand rnd(7);
    std::vector<detector> detectors = {dlib::get_frontal_face_detector(), random_detector(rnd),
                                       low_rank_detector(88, 64, rnd), low_rank_detector(104, 72, rnd),
                                       low_rank_detector(72, 96, rnd)};
    const auto runs_as_2d_filters = [](const fhog_filterbank& b)
    {
        return b.num_separable_filters() >
               b.filters.size() * std::min(b.filters[0].nr(), b.filters[0].nc()) / 3.0;
    };
    ASSERT_FALSE(runs_as_2d_filters(detectors[0].get_processed_w(0).fb));
    ASSERT_TRUE(runs_as_2d_filters(detectors[1].get_processed_w(0).fb));
    std::set<long> pass_lengths;
    for (std::size_t k = 2; k < detectors.size(); ++k)
    {
        const fhog_filterbank& bank = detectors[k].get_processed_w(0).fb;
        ASSERT_FALSE(runs_as_2d_filters(bank));
        pass_lengths.insert(bank.filters[0].nr() % 3);
        pass_lengths.insert(bank.filters[0].nc() % 3);
    }
    ASSERT_EQ(pass_lengths.size(), 3u);
    const std::pair<long, long> sizes[] = {{0, 0},   {4, 6},   {10, 10}, {11, 17}, {12, 18}, {19, 23},
                                           {20, 24}, {25, 26}, {31, 29}, {40, 61}, {57, 40}, {96, 130}};
    dlib::array2d<float> theirs;
    for (const detector& d : detectors)
        for (unsigned long sub = 0; sub < d.num_detectors(); ++sub)
            for (const auto& size : sizes)
                for (long zero_border : {0, 6})
                {
                    SCOPED_TRACE(std::to_string(d.get_scanner().get_fhog_window_height()) + "x" +
                                 std::to_string(d.get_scanner().get_fhog_window_width()) + " filters, sub " +
                                 std::to_string(sub) + " of " + std::to_string(d.num_detectors()) + ", " +
                                 std::to_string(size.first) + "x" + std::to_string(size.second) +
                                 ", zero border " + std::to_string(zero_border));
                    const fhog_planes planes = random_planes(size.first, size.second, zero_border, rnd);
                    const auto& bank = d.get_processed_w(sub).fb;
                    const dlib::rectangle expected_area =
                        dlib::impl::apply_filters_to_fhog(bank, planes, theirs);
                    const dlib::rectangle area = covered_area(bank, planes);
                    EXPECT_EQ(expected_area, area);
                    if (area.is_empty())
                        continue;
                    for (long rows_per_band : {1L, 7L, long(area.height())})
                        EXPECT_TRUE(same_saliency_in_bands(bank, planes, theirs, area, rows_per_band));
                }
}

// A bank whose filters are all zero has no separable part: dlib runs no filter, and its area is
// empty, so a scan finds nothing.
TEST(covered_area, is_empty_for_a_bank_without_filters_and_for_empty_planes)
{
    detector::image_scanner_type scanner;
    scanner.set_detection_window_size(80, 80);
    dlib::matrix<double, 0, 1> w(scanner.get_num_dimensions() + 1);
    w = 0;
    const detector zero(scanner, dlib::test_box_overlap(), w);
    dlib::rand rnd(3);
    const auto& bank = zero.get_processed_w(0).fb;
    dlib::array2d<float> theirs;
    const fhog_planes planes = random_planes(30, 30, 0, rnd);
    EXPECT_EQ(dlib::impl::apply_filters_to_fhog(bank, planes, theirs), covered_area(bank, planes));
    EXPECT_TRUE(covered_area(bank, planes).is_empty());
    const fhog_planes empty = random_planes(0, 0, 0, rnd);
    const auto& frontal_bank = dlib::get_frontal_face_detector().get_processed_w(0).fb;
    EXPECT_TRUE(covered_area(frontal_bank, empty).is_empty());
}

// The passes along the rows skip rows whose floats are all zero, of either sign, at the top and the
// bottom of a plane. A row of negative zeros is one of them; a row that holds one value among
// zeros, wherever it stands, is filtered: its products reach the saliency as in dlib's.
TEST(filter_bank_rows, skips_only_rows_of_zeros_of_either_sign)
{
    const detector frontal = dlib::get_frontal_face_detector();
    const fhog_filterbank& bank = frontal.get_processed_w(0).fb;
    constexpr long rows = 24, cols = 43; // 34 outputs a row: two vectors of 16 and two left over
    constexpr long value_row = 2;        // filtered into the top output rows only
    dlib::array2d<float> theirs;
    for (long value_col = 0; value_col < cols; ++value_col)
    {
        SCOPED_TRACE("value at column " + std::to_string(value_col));
        fhog_planes planes;
        planes.resize(fhog_plane_count);
        for (auto& plane : planes)
        {
            plane.set_size(rows, cols);
            for (long r = 0; r < rows; ++r)
                for (long c = 0; c < cols; ++c)
                    plane[r][c] = r < rows / 2 ? -0.0f : 0.0f;
            plane[value_row][value_col] = 0.25f;
        }
        const dlib::rectangle area = dlib::impl::apply_filters_to_fhog(bank, planes, theirs);
        ASSERT_FALSE(area.is_empty());
        EXPECT_TRUE(same_saliency_in_bands(bank, planes, theirs, area, long(area.height())));
    }
}
