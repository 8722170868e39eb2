// The engine's SIMD loops are built twice and the program runs the AVX-512 build where the
// processor has it; the other tests then exercise that build only. Both builds must give the same
// bits, so the build for any processor is held to the AVX-512 one on the same inputs (skipped
// where the processor cannot run AVX-512).

#include "engine/detail/simd_kernel_builds.h"

#include <dlib/rand.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace facefinder;

namespace
{
bool same_bits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

std::vector<float> random_floats(std::size_t n, dlib::rand& rnd, bool with_zero_rows = false, long cols = 1)
{
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = (with_zero_rows && (long(i) / cols) % 5 == 0) ? 0.0f : float(rnd.get_random_gaussian());
    return v;
}
} // namespace

TEST(simd_kernel_builds, filters_agree)
{
    if (!runs_avx512())
        GTEST_SKIP() << "this processor does not run AVX-512";
    dlib::rand rnd(3);
    // Two widths, so that both passes meet rows that end in every number of columns past their
    // last whole vector: a last block of eight alone, or with the columns summed one at a time.
    for (const long cols : {83L, 77L})
    {
        const long rows = 45;
        const std::vector<float> source = random_floats(rows * cols, rnd, true, cols);
        // One-dimensional passes of every tap count the loops compile for and beyond; full 2-D filters.
        struct shape
        {
            filter_pass pass;
            long rows, cols;
        };
        std::vector<shape> shapes;
        for (long taps = 1; taps <= 18; ++taps)
        {
            shapes.push_back({filter_pass::along_rows, 1, taps});
            shapes.push_back({filter_pass::down_columns, taps, 1});
        }
        shapes.push_back({filter_pass::along_rows, 11, 11});
        shapes.push_back({filter_pass::along_rows, 10, 13});
        for (const shape& s : shapes)
            for (bool add_to : {false, true})
            {
                const std::vector<float> taps = random_floats(std::size_t(s.rows * s.cols), rnd);
                const filter_view f{taps.data(), s.rows, s.cols, s.rows / 2, s.cols / 2};
                const filter_region region{s.rows / 2, rows - (s.rows - 1) / 2, s.cols / 2,
                                           cols - (s.cols - 1) / 2};
                const std::vector<float> start = random_floats(rows * cols, rnd);
                std::vector<float> any = start, avx512 = start;
                simd_kernels_any::run_filter(s.pass, {source.data(), cols, rows}, f, region,
                                             {any.data(), cols, rows}, add_to);
                simd_kernels_avx512::run_filter(s.pass, {source.data(), cols, rows}, f, region,
                                                {avx512.data(), cols, rows}, add_to);
                EXPECT_TRUE(same_bits(any, avx512))
                    << s.rows << "x" << s.cols << (add_to ? " adding" : "") << ", " << cols << " columns";
            }
    }
}

TEST(simd_kernel_builds, pixel_votes_agree)
{
    if (!runs_avx512())
        GTEST_SKIP() << "this processor does not run AVX-512";
    dlib::rand rnd(5);
    const int cols = 77;
    std::vector<unsigned char> rows(3 * (cols + 1));
    for (unsigned char& p : rows)
        p = static_cast<unsigned char>(rnd.get_random_32bit_number());
    const pixel_row_view pixels{rows.data(), rows.data() + cols + 1, rows.data() + 2 * (cols + 1)};
    orientation_directions directions;
    for (int o = 0; o < 9; ++o)
    {
        directions[o][0] = float(rnd.get_random_gaussian());
        directions[o][1] = float(rnd.get_random_gaussian());
    }
    for (int cell_size : {4, 8})
    {
        std::vector<int> offsets[2] = {std::vector<int>(cols), std::vector<int>(cols)};
        std::vector<float> weights[2] = {std::vector<float>(4 * cols), std::vector<float>(4 * cols)};
        int ends[2];
        for (int b = 0; b < 2; ++b)
        {
            float* w = weights[b].data();
            const pixel_votes votes{offsets[b].data(), w, w + cols, w + 2 * cols, w + 3 * cols};
            ends[b] =
                (b == 0 ? simd_kernels_any::vector_pixel_votes : simd_kernels_avx512::vector_pixel_votes)(
                    pixels, cols, cell_size, 0.3125f, 0.6875f, directions, votes);
        }
        EXPECT_EQ(ends[0], ends[1]);
        EXPECT_EQ(offsets[0], offsets[1]) << "cell size " << cell_size;
        EXPECT_TRUE(same_bits(weights[0], weights[1])) << "cell size " << cell_size;
    }
}

// A step down the pyramid (the vector build picks the pixels out of two loads, but near the row's
// end, where it gathers them), an enlargement, and a reduction to a third (gathered throughout).
TEST(simd_kernel_builds, downsampled_rows_agree)
{
    if (!runs_avx512())
        GTEST_SKIP() << "this processor does not run AVX-512";
    dlib::rand rnd(9);
    const long in_cols = 101;
    std::vector<unsigned char> rows(3 * in_cols);
    for (unsigned char& p : rows)
        p = static_cast<unsigned char>(rnd.get_random_32bit_number());
    for (const long out_cols : {84L, 190L, 34L})
    {
        std::vector<int> left(out_cols);
        std::vector<float> lr(out_cols), inv_lr(out_cols);
        for (long c = 0; c < out_cols; ++c)
        {
            left[c] = int(c * (in_cols - 2) / out_cols);
            lr[c] = float(rnd.get_random_double());
            inv_lr[c] = 1 - lr[c];
        }
        const downsample_columns columns{left.data(), lr.data(), inv_lr.data(), out_cols, in_cols};
        std::vector<unsigned char> any(out_cols), avx512(out_cols);
        simd_kernels_any::downsample_vector_columns(rows.data(), rows.data() + in_cols, true, 0.37f, 0.63f,
                                                    columns, any.data());
        simd_kernels_avx512::downsample_vector_columns(rows.data(), rows.data() + in_cols, true, 0.37f, 0.63f,
                                                       columns, avx512.data());
        EXPECT_EQ(any, avx512) << out_cols << " columns";
    }
}
