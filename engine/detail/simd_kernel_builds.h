#pragma once
// The two builds of the engine's SIMD loops (filter_kernels_body.cpp, vote_kernels_body.cpp,
// downsample_kernels_body.cpp): for any x86-64 processor, and with AVX-512. The functions of
// filter_kernels.h, vote_kernels.h and downsample_kernels.h call the one this processor runs;
// tests call both.

#include "engine/detail/downsample_kernels.h"
#include "engine/detail/filter_kernels.h"
#include "engine/detail/vote_kernels.h"

namespace facefinder
{
#define SIMD_KERNEL_DECLARATIONS                                                                             \
    void run_filter(filter_pass pass, const source_rows& src, const filter_view& f,                          \
                    const filter_region& region, const output_rows& out, bool add_to);                       \
    int vector_pixel_votes(const pixel_row_view& pixels, int visible_nc, int cell_size, float vy0,           \
                           float vy1, const orientation_directions& directions, const pixel_votes& votes);   \
    void downsample_vector_columns(const unsigned char* top_row, const unsigned char* bottom_row,            \
                                   bool read_past_row, float tb_frac, float inv_tb_frac,                     \
                                   const downsample_columns& columns, unsigned char* out_row);
namespace simd_kernels_avx512
{
SIMD_KERNEL_DECLARATIONS
}
namespace simd_kernels_any
{
SIMD_KERNEL_DECLARATIONS
}
#undef SIMD_KERNEL_DECLARATIONS

// Whether this processor runs the AVX-512 build (decided once).
bool runs_avx512();
} // namespace facefinder
