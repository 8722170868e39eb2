// The enlargement for x2 and x4 must be dlib's pyramid_up bit for bit: every later level and plane
// is made from it.

#include "engine/detail/upsample.h"
#include "tests/engine/photographs.h"

#include <dlib/image_transforms/interpolation.h>
#include <dlib/rand.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace facefinder;

namespace
{
bool same_pixels(const dlib::array2d<unsigned char>& a, const dlib::array2d<unsigned char>& b)
{
    if (a.nr() != b.nr() || a.nc() != b.nc())
        return false;
    for (long r = 0; r < a.nr(); ++r)
        if (std::memcmp(&a[r][0], &b[r][0], size_t(a.nc())) != 0)
            return false;
    return true;
}
} // namespace

// A photograph, enlarged twice as the x4 search does, and odd sizes down to one pixel and none;
// on a team, on the calling thread alone and, inside a parallel region, on one thread.
TEST(upsample_twice, equals_pyramid_up_on_a_team_and_alone)
{
    std::vector<dlib::array2d<unsigned char>> images;
    images.push_back(load_gray("2008_002470.jpg"));
    for (const auto& size :
         {std::make_pair(0L, 0L), {1L, 1L}, {1L, 9L}, {2L, 3L}, {7L, 5L}, {13L, 101L}, {333L, 9L}})
        images.push_back(noise_image(size.first, size.second, unsigned(size.first * 7 + size.second)));
    for (dlib::array2d<unsigned char>& img : images)
    {
        SCOPED_TRACE(std::to_string(img.nr()) + "x" + std::to_string(img.nc()));
        dlib::array2d<unsigned char> expected, on_team, calling_thread, alone;
        dlib::assign_image(expected, img);
        dlib::assign_image(on_team, img);
        dlib::assign_image(calling_thread, img);
        dlib::assign_image(alone, img);
        for (int times = 0; times < 2; ++times)
        {
            dlib::pyramid_up(expected);
            upsample_twice(on_team);
            upsample_twice(calling_thread, search_threads::calling_thread);
#pragma omp parallel num_threads(2)
#pragma omp single
            upsample_twice(alone);
            EXPECT_TRUE(same_pixels(expected, on_team)) << "enlarged " << times + 1 << " times, on a team";
            EXPECT_TRUE(same_pixels(expected, calling_thread))
                << "enlarged " << times + 1 << " times, on the calling thread";
            EXPECT_TRUE(same_pixels(expected, alone)) << "enlarged " << times + 1 << " times, alone";
        }
    }
}
