// The parallel extraction must reproduce dlib's serial FHOG planes bit for bit: the stored
// detectors were trained on exactly those values.

#include "engine/detail/downsample_step.h"
#include "engine/detail/fhog_level_stream.h"
#include "engine/detail/fhog_parallel.h"
#include "tests/engine/photographs.h"

#include <dlib/image_processing/scan_fhog_pyramid.h>
#include <dlib/image_transforms/fhog.h>
#include <dlib/image_transforms/image_pyramid.h>
#include <dlib/image_transforms/interpolation.h>
#include <dlib/rand.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace facefinder;

namespace
{
// Planes equal in count, size and every bit of every value.
::testing::AssertionResult identical(const fhog_planes& expected, const fhog_planes& actual)
{
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << "plane count " << actual.size() << " != " << expected.size();
    for (size_t p = 0; p < expected.size(); ++p)
    {
        const auto& e = expected[p];
        const auto& a = actual[p];
        if (e.nr() != a.nr() || e.nc() != a.nc())
            return ::testing::AssertionFailure() << "plane " << p << " is " << a.nr() << "x" << a.nc()
                                                 << ", expected " << e.nr() << "x" << e.nc();
        for (long r = 0; r < e.nr(); ++r)
            for (long c = 0; c < e.nc(); ++c)
                if (std::memcmp(&e[r][c], &a[r][c], sizeof(float)) != 0)
                    return ::testing::AssertionFailure()
                           << "plane " << p << " (" << r << "," << c << "): " << a[r][c] << " != " << e[r][c];
    }
    return ::testing::AssertionSuccess();
}

// Planes of the expected sizes holding stale values, as when a caller reuses its planes: a value
// the extraction leaves unwritten, padding included, shows as a mismatch.
fhog_planes stale_planes_like(const fhog_planes& expected)
{
    fhog_planes stale;
    stale.resize(expected.size());
    for (size_t p = 0; p < expected.size(); ++p)
    {
        stale[p].set_size(expected[p].nr(), expected[p].nc());
        dlib::assign_all_pixels(stale[p], 7.0f);
    }
    return stale;
}

struct extraction_case
{
    int cell_size;
    int rows_padding;
    int cols_padding;
};

const extraction_case extraction_cases[] = {{8, 1, 1}, {8, 10, 10}, {8, 9, 12},
                                            {4, 1, 1}, {4, 6, 3},   {3, 2, 5}};

void expect_same_as_dlib(const dlib::array2d<unsigned char>& img, const std::string& what)
{
    for (const extraction_case& k : extraction_cases)
    {
        SCOPED_TRACE(what + " " + std::to_string(img.nr()) + "x" + std::to_string(img.nc()) + " cell " +
                     std::to_string(k.cell_size) + " padding " + std::to_string(k.rows_padding) + "," +
                     std::to_string(k.cols_padding));
        fhog_planes expected;
        dlib::extract_fhog_features(img, expected, k.cell_size, k.rows_padding, k.cols_padding);
        fhog_planes actual = stale_planes_like(expected);
        extract_fhog_parallel(img, actual, k.cell_size, k.rows_padding, k.cols_padding);
        // dlib pads a too-small image's result out to 31 empty planes; ours leaves that to the
        // pyramid, which is where the planes are used.
        if (actual.size() == 0)
            actual.resize(31);
        EXPECT_TRUE(identical(expected, actual));
    }
}
} // namespace

TEST(extract_fhog_parallel, equals_dlib_on_photographs)
{
    for (const char* name : {"2008_002470.jpg", "2009_004587.jpg", "bald_guys.jpg"})
        expect_same_as_dlib(load_gray(name), name);
}

TEST(extract_fhog_parallel, equals_dlib_on_an_upsampled_photograph)
{
    dlib::array2d<unsigned char> img = load_gray("2008_002470.jpg");
    dlib::pyramid_up(img);
    expect_same_as_dlib(img, "2008_002470.jpg x2");
}

// Random pixels give every bin of every cell a contribution, so a vote lost or added out of order
// where the threads' row blocks meet shows in the low bits.
TEST(extract_fhog_parallel, equals_dlib_on_odd_sizes)
{
    const long sizes[][2] = {{1, 1}, {19, 19}, {20, 20}, {21, 35}, {35, 21}, {23, 200}, {97, 61}, {331, 17}};
    unsigned seed = 1;
    for (const auto& size : sizes)
        expect_same_as_dlib(noise_image(size[0], size[1], seed++), "noise");
}

// Vertical gradients (gx = 0) score the same on two orientations (20 degrees either side of the
// vertical), flat areas on none, diagonal steps on others: dlib keeps the first orientation of
// equal scores, and 0 when none is positive.
TEST(extract_fhog_parallel, equals_dlib_where_orientations_tie)
{
    dlib::array2d<unsigned char> img(67, 90);
    for (long r = 0; r < img.nr(); ++r)
        for (long c = 0; c < img.nc(); ++c)
        {
            const long band = c / 30;
            img[r][c] = band == 0   ? static_cast<unsigned char>((r * 37) % 256)          // rows only
                        : band == 1 ? static_cast<unsigned char>(((r + c) / 3) % 2 * 200) // diagonal steps
                                    : static_cast<unsigned char>(90);                     // flat
        }
    expect_same_as_dlib(img, "ties");
}

TEST(extract_fhog_parallel, cell_size_one_uses_dlibs_extraction)
{
    const dlib::array2d<unsigned char> img = noise_image(40, 33, 7);
    fhog_planes expected, actual;
    dlib::extract_fhog_features(img, expected, 1, 3, 3);
    extract_fhog_parallel(img, actual, 1, 3, 3);
    EXPECT_TRUE(identical(expected, actual));
}

TEST(fhog_level_stream, equals_dlibs_pyramid_level_by_level_on_a_team_and_alone)
{
    const dlib::array2d<unsigned char> img = load_gray("2008_001322.jpg");
    struct pyramid_case
    {
        int cell_size;
        unsigned long min_width, min_height, max_levels;
    };
    // Default limits; cell sizes 4 and 1; a level cap of 1; a cap of 0 (still one level); minimum
    // larger than the image. Every level is made into the planes of the level before, so a plane
    // or padding a level leaves unwritten keeps the larger level's values and shows.
    for (const pyramid_case& k : {pyramid_case{8, 40, 40, 1000},
                                  {4, 40, 40, 1000},
                                  {1, 40, 40, 3},
                                  {8, 40, 40, 1},
                                  {8, 40, 40, 0},
                                  {8, 5000, 40, 1000}})
    {
        SCOPED_TRACE("cell " + std::to_string(k.cell_size) + " min width " + std::to_string(k.min_width) +
                     " levels " + std::to_string(k.max_levels));
        fhog_pyramid expected;
        dlib::impl::create_fhog_pyramid<dlib::pyramid_down<6>>(img, dlib::default_fhog_feature_extractor(),
                                                               expected, k.cell_size, 10, 10, k.min_width,
                                                               k.min_height, k.max_levels);
        for (const int team : {4, 1})
        {
            fhog_level_stream stream(img, k.cell_size, 10, 10, k.min_width, k.min_height, k.max_levels, team);
            ASSERT_EQ(expected.size(), stream.levels());
            std::vector<bool> same(stream.levels());
#pragma omp parallel num_threads(team)
            for (unsigned long level = 0; level < stream.levels(); ++level)
            {
#pragma omp single
                stream.prepare(level);
                stream.make_level();
#pragma omp barrier
#pragma omp single
                same[level] = identical(expected[level], stream.planes());
            }
            for (size_t level = 0; level < expected.size(); ++level)
                EXPECT_TRUE(same[level]) << "level " << level << ", team of " << team;
        }
    }
}

TEST(downsample_step, equals_pyramid_down_6_on_a_team_and_alone)
{
    const dlib::pyramid_down<6> pyr;
    std::vector<dlib::array2d<unsigned char>> images;
    images.push_back(load_gray("bald_guys.jpg"));
    for (const auto& size : {std::make_pair(1L, 1L), {2L, 3L}, {7L, 5L}, {13L, 101L}, {333L, 9L}})
        images.push_back(noise_image(size.first, size.second, unsigned(size.first * 7 + size.second)));
    for (const auto& img : images)
    {
        dlib::array2d<unsigned char> expected;
        pyr(img, expected);
        ASSERT_EQ(expected.nr(), downsampled_length(img.nr()));
        ASSERT_EQ(expected.nc(), downsampled_length(img.nc()));
        dlib::array2d<unsigned char> on_team(expected.nr(), expected.nc()),
            alone(expected.nr(), expected.nc());
        const auto writable = [](dlib::array2d<unsigned char>& out)
        {
            return mutable_gray_view{static_cast<unsigned char*>(dlib::image_data(out)), out.nr(), out.nc(),
                                     dlib::width_step(out)};
        };
        const downsample_step team_step(view_of(img), writable(on_team));
#pragma omp parallel num_threads(4)
        team_step.run();
        downsample_step(view_of(img), writable(alone)).run();
        EXPECT_TRUE(dlib::mat(expected) == dlib::mat(on_team)) << img.nr() << "x" << img.nc();
        EXPECT_TRUE(dlib::mat(expected) == dlib::mat(alone)) << img.nr() << "x" << img.nc();
    }
}
