// The filtering of a scan must give dlib's saliency image bit for bit: a detection is a saliency
// at or above the threshold, and its confidence is that value.

#include "engine/detail/fhog_filtering.h"
#include "tests/fixtures/detector_files.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/rand.h>

#include <gtest/gtest.h>

#include <cstring>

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

::testing::AssertionResult same_saliency(const dlib::array2d<float>& expected,
                                         const dlib::array2d<float>& actual)
{
    if (expected.nr() != actual.nr() || expected.nc() != actual.nc())
        return ::testing::AssertionFailure() << "size " << actual.nr() << "x" << actual.nc() << ", expected "
                                             << expected.nr() << "x" << expected.nc();
    for (long r = 0; r < expected.nr(); ++r)
        for (long c = 0; c < expected.nc(); ++c)
            if (std::memcmp(&expected[r][c], &actual[r][c], sizeof(float)) != 0)
                return ::testing::AssertionFailure()
                       << "(" << r << "," << c << "): " << actual[r][c] << " != " << expected[r][c];
    return ::testing::AssertionSuccess();
}
} // namespace

// Level sizes from smaller than a filter up to wide ones, so that every count of left-over
// columns (0 to 7) and of left-over rows occurs; the frontal detector's filters run separable,
// the random detector's as full 2-D filters.
TEST(apply_filter_bank, equals_dlib_for_separable_and_full_filters_at_every_size)
{
    dlib::rand rnd(7);
    std::vector<detector> detectors = {dlib::get_frontal_face_detector(), random_detector(rnd)};
    const auto runs_as_2d_filters = [](const fhog_filterbank& b)
    {
        return b.num_separable_filters() >
               b.filters.size() * std::min(b.filters[0].nr(), b.filters[0].nc()) / 3.0;
    };
    ASSERT_FALSE(runs_as_2d_filters(detectors[0].get_processed_w(0).fb));
    ASSERT_TRUE(runs_as_2d_filters(detectors[1].get_processed_w(0).fb));
    const std::pair<long, long> sizes[] = {{0, 0},   {4, 6},   {10, 10}, {11, 17}, {12, 18}, {19, 23},
                                           {20, 24}, {25, 26}, {31, 29}, {40, 61}, {57, 40}, {96, 130}};
    filter_scratch scratch;
    dlib::array2d<float> ours, theirs;
    for (const detector& d : detectors)
        for (unsigned long sub = 0; sub < d.num_detectors(); ++sub)
            for (const auto& size : sizes)
                for (long zero_border : {0, 6})
                {
                    const fhog_planes planes = random_planes(size.first, size.second, zero_border, rnd);
                    const auto& bank = d.get_processed_w(sub).fb;
                    const dlib::rectangle expected_area =
                        dlib::impl::apply_filters_to_fhog(bank, planes, theirs);
                    const dlib::rectangle area = apply_filter_bank(bank, planes, ours, scratch);
                    EXPECT_EQ(expected_area, area);
                    EXPECT_TRUE(same_saliency(theirs, ours))
                        << "sub " << sub << " of " << d.num_detectors() << ", " << size.first << "x"
                        << size.second << ", zero border " << zero_border;
                }
}
