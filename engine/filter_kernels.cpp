/*
 * Forwards each filter pass, arguments unchanged, to one of two same-signature builds, chosen by
 * whether the processor reports AVX-512F.
 */
#include "engine/filter_kernels.h"

// The two builds of filter_kernels_body.cpp: with AVX-512, and for any x86-64 processor.
namespace filter_kernels_avx512
{
void run_filter(filter_pass pass, const source_rows& src, const filter_view& f, const filter_region& region,
                const output_rows& out, bool add_to);
}
namespace filter_kernels_any
{
void run_filter(filter_pass pass, const source_rows& src, const filter_view& f, const filter_region& region,
                const output_rows& out, bool add_to);
}

void run_filter(filter_pass pass, const source_rows& src, const filter_view& f, const filter_region& region,
                const output_rows& out, bool add_to)
{
    // The static's initialiser runs once, on the first call, even when threads arrive together;
    // later calls only read the flag.
    static const bool avx512 = []
    {
        __builtin_cpu_init();
        // The builtin returns an int that is nonzero when supported, not necessarily 1.
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    if (avx512)
        filter_kernels_avx512::run_filter(pass, src, f, region, out, add_to);
    else
        filter_kernels_any::run_filter(pass, src, f, region, out, add_to);
}
