/*
 * Routes three vector kernels (filtering, gradient votes, downsampling) to one of two namespaces
 * according to the processor. The test runs once per process and its answer is kept, so calls do
 * not switch builds midway. Arguments and results pass through unchanged.
 */
#include "engine/detail/simd_kernel_builds.h"

namespace facefinder
{
bool runs_avx512()
{
    // Initialisation of a function-local static is thread-safe, so concurrent first calls run the
    // lambda once.
    static const bool avx512 = []
    {
        __builtin_cpu_init();
        // Only the foundation subset is tested, so the AVX-512 build must not need other subsets
        // such as BW or VL.
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    return avx512;
}

void run_filter(filter_pass pass, const source_rows& src, const filter_view& f, const filter_region& region,
                const output_rows& out, bool add_to)
{
    if (runs_avx512())
        simd_kernels_avx512::run_filter(pass, src, f, region, out, add_to);
    else
        simd_kernels_any::run_filter(pass, src, f, region, out, add_to);
}

int vector_pixel_votes(const pixel_row_view& pixels, int visible_nc, int cell_size, float vy0, float vy1,
                       const orientation_directions& directions, const pixel_votes& votes)
{
    // The returned x is where the caller resumes: for visible_nc = 30, one sixteen-pixel step
    // covers 1 to 16, one eight-pixel step 17 to 24, and 25 is returned.
    if (runs_avx512())
        return simd_kernels_avx512::vector_pixel_votes(pixels, visible_nc, cell_size, vy0, vy1, directions,
                                                       votes);
    return simd_kernels_any::vector_pixel_votes(pixels, visible_nc, cell_size, vy0, vy1, directions, votes);
}

void downsample_vector_columns(const unsigned char* top_row, const unsigned char* bottom_row,
                               bool read_past_row, float tb_frac, float inv_tb_frac,
                               const downsample_columns& columns, unsigned char* out_row)
{
    if (runs_avx512())
        simd_kernels_avx512::downsample_vector_columns(top_row, bottom_row, read_past_row, tb_frac,
                                                       inv_tb_frac, columns, out_row);
    else
        simd_kernels_any::downsample_vector_columns(top_row, bottom_row, read_past_row, tb_frac, inv_tb_frac,
                                                    columns, out_row);
}
} // namespace facefinder
