// The filter loops of filter_kernels.h. This file is compiled twice, with and without AVX-512,
// each time into the namespace SIMD_KERNELS; simd_kernels.cpp picks one when the program starts.
// It takes nothing from the headers it shares with other files of the program but types
// (std::integer_sequence, std::is_same_v) and the processor's always-inline intrinsics, so no
// inline function built for AVX-512 can end up in the code the other files run.

#include "engine/detail/filter_kernels.h"

#include <immintrin.h>
#include <type_traits>
#include <utility>

namespace facefinder
{
namespace SIMD_KERNELS
{
namespace
{
constexpr long block = 8;        // dlib's columns per SIMD block (a simd8f)
constexpr long wide = 2 * block; // two blocks in one vector

typedef float floats8 __attribute__((vector_size(block * sizeof(float))));
typedef float floats16 __attribute__((vector_size(wide * sizeof(float))));

template <typename V> V load(const void* p)
{
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <typename V> void store(float* p, V value, bool add_to)
{
    if (add_to)
        value += load<V>(p);
    __builtin_memcpy(p, &value, sizeof value);
}

// The first `count` lanes of `value` (at most seven) to p .. p + count - 1, as store() stores each
// one, and nothing past them: one masked store where the processor has AVX-512, rather than a lane
// at a time.
void store_first(float* p, floats8 value, long count, bool add_to)
{
#if defined(__AVX512F__)
    const __mmask16 lanes = __mmask16((1u << count) - 1);
    __m512 sums = _mm512_castps256_ps512(__m256(value));
    if (add_to)
        sums = _mm512_add_ps(sums, _mm512_maskz_loadu_ps(lanes, p));
    _mm512_mask_storeu_ps(p, lanes, sums);
#else
    for (long k = 0; k < count; ++k)
        store(p + k, value[k], add_to);
#endif
}

// Outputs (r, c .. c + Blocks * lanes - 1) along a row, in dlib's SIMD order: three chains over the
// taps of each filter row (taps n, n+1, n+2), the left-over taps on the first chain, then the chains
// joined. Several vectors side by side keep more additions in flight; that changes nothing in any
// lane's arithmetic.
template <typename V, int Blocks>
void along_row(const source_rows& src, const filter_view& f, long r, long c, const output_rows& out,
               bool add_to)
{
    constexpr long lanes = sizeof(V) / sizeof(float);
    V temp[Blocks] = {}, temp2[Blocks] = {}, temp3[Blocks] = {};
    for (long m = 0; m < f.rows; ++m)
    {
        const float* row = src[r - f.row_offset + m] + c - f.col_offset;
        const float* taps = f.taps + m * f.cols;
        long n = 0;
        for (; n < f.cols - 2; n += 3)
            for (int b = 0; b < Blocks; ++b)
            {
                temp[b] += load<V>(row + b * lanes + n) * taps[n];
                temp2[b] += load<V>(row + b * lanes + n + 1) * taps[n + 1];
                temp3[b] += load<V>(row + b * lanes + n + 2) * taps[n + 2];
            }
        for (; n < f.cols; ++n)
            for (int b = 0; b < Blocks; ++b)
                temp[b] += load<V>(row + b * lanes + n) * taps[n];
    }
    for (int b = 0; b < Blocks; ++b)
    {
        temp[b] += temp2[b] + temp3[b];
        store(out[r] + c + b * lanes, temp[b], add_to);
    }
}

// The same down a column (a filter one tap wide), as dlib's separable filter runs its second pass:
// the three chains step over the filter's rows.
template <typename V, int Blocks>
void down_column(const source_rows& src, const filter_view& f, long r, long c, const output_rows& out,
                 bool add_to)
{
    constexpr long lanes = sizeof(V) / sizeof(float);
    V temp[Blocks] = {}, temp2[Blocks] = {}, temp3[Blocks] = {};
    const float* column = src[r - f.row_offset] + c;
    long m = 0;
    for (; m < f.rows - 2; m += 3)
        for (int b = 0; b < Blocks; ++b)
        {
            temp[b] += load<V>(column + m * src.stride + b * lanes) * f.taps[m];
            temp2[b] += load<V>(column + (m + 1) * src.stride + b * lanes) * f.taps[m + 1];
            temp3[b] += load<V>(column + (m + 2) * src.stride + b * lanes) * f.taps[m + 2];
        }
    for (; m < f.rows; ++m)
        for (int b = 0; b < Blocks; ++b)
            temp[b] += load<V>(column + m * src.stride + b * lanes) * f.taps[m];
    for (int b = 0; b < Blocks; ++b)
    {
        temp[b] += temp2[b] + temp3[b];
        store(out[r] + c + b * lanes, temp[b], add_to);
    }
}

// dlib's one-value-at-a-time sum for output (r, c): one chain over the taps in row-major order.
float chained_value(const source_rows& src, const filter_view& f, long r, long c)
{
    float temp = 0;
    for (long m = 0; m < f.rows; ++m)
        for (long n = 0; n < f.cols; ++n)
            temp += src[r - f.row_offset + m][c - f.col_offset + n] * f.taps[m * f.cols + n];
    return temp;
}

// The columns [first_col, first_col + 8) of rows r .. r + Rows - 1, the first of them those dlib
// computes one value at a time (at most seven), each row's columns side by side in the lanes of one
// vector: each lane adds the same products in the same order as dlib's single chain, and the rows'
// chains run side by side.
template <long Rows>
void chained_rows(const source_rows& src, const filter_view& f, long r, long first_col, floats8 (&temp)[Rows])
{
    for (long k = 0; k < Rows; ++k)
        temp[k] = floats8{};
    for (long m = 0; m < f.rows; ++m)
    {
        const float* row = src[r - f.row_offset + m] + first_col - f.col_offset;
        for (long n = 0; n < f.cols; ++n)
        {
            const float tap = f.taps[m * f.cols + n];
            for (long k = 0; k < Rows; ++k)
                temp[k] += load<floats8>(row + k * src.stride + n) * tap;
        }
    }
}

// The columns [first_col, end_col) of rows [first_row, end_row) that dlib computes one value at a
// time, eight rows at a time. The vectors read up to seven floats past the last column; rows where
// that would pass the end of the source's memory (the last one or two) are summed one value at a
// time.
void chained_columns(const source_rows& src, const filter_view& f, long first_row, long end_row,
                     long first_col, long end_col, const output_rows& out, bool add_to)
{
    if (end_col <= first_col)
        return;
    const float* const source_end = src.data + src.rows * src.stride;
    const auto reads_inside = [&](long row)
    {
        return src[row - f.row_offset + f.rows - 1] + first_col - f.col_offset + f.cols - 1 + block <=
               source_end;
    };
    constexpr long rows_at_once = 8;
    long r = first_row;
    for (; r + rows_at_once <= end_row && reads_inside(r + rows_at_once - 1); r += rows_at_once)
    {
        floats8 temp[rows_at_once];
        chained_rows(src, f, r, first_col, temp);
        for (long k = 0; k < rows_at_once; ++k)
            store_first(out[r + k] + first_col, temp[k], end_col - first_col, add_to);
    }
    for (; r < end_row && reads_inside(r); ++r)
    {
        floats8 temp[1];
        chained_rows(src, f, r, first_col, temp);
        store_first(out[r] + first_col, temp[0], end_col - first_col, add_to);
    }
    for (; r < end_row; ++r)
        for (long c = first_col; c < end_col; ++c)
            store(out[r] + c, chained_value(src, f, r, c), add_to);
}

// The outputs of `region` with `Kernel` (along_row, down_column or shifted_2d): as many columns
// as possible four blocks (32 columns) at a time, then two, then one, then the left-over columns.
template <template <typename, int> class Kernel>
void run_region(const source_rows& src, const filter_view& f, const filter_region& region,
                const output_rows& out, bool add_to)
{
    long c_end = region.first_col;
    for (long r = region.first_row; r < region.end_row; ++r)
    {
        long c = region.first_col;
        for (; c < region.end_col - (2 * wide - 1); c += 2 * wide)
            Kernel<floats16, 2>::run(src, f, r, c, out, add_to);
        for (; c < region.end_col - (wide - 1); c += wide)
            Kernel<floats16, 1>::run(src, f, r, c, out, add_to);
        for (; c < region.end_col - (block - 1); c += block)
            Kernel<floats8, 1>::run(src, f, r, c, out, add_to);
        c_end = c;
    }
    chained_columns(src, f, region.first_row, region.end_row, c_end, region.end_col, out, add_to);
}

template <typename V, int Blocks> struct along_rows_kernel
{
    static void run(const source_rows& src, const filter_view& f, long r, long c, const output_rows& out,
                    bool add_to)
    {
        along_row<V, Blocks>(src, f, r, c, out, add_to);
    }
};

template <typename V, int Blocks> struct down_columns_kernel
{
    static void run(const source_rows& src, const filter_view& f, long r, long c, const output_rows& out,
                    bool add_to)
    {
        down_column<V, Blocks>(src, f, r, c, out, add_to);
    }
};

// A filter one tap high (Pass along_rows: taps 1 float apart in the source) or one tap wide
// (down_columns: taps a source row apart) with Taps taps, known when compiled: the same sums as
// along_row and down_column, in the same order, with the loops over the taps unrolled and the taps
// held in registers from row to row.
template <filter_pass Pass> struct tap_step
{
    long stride;
    long operator()() const { return Pass == filter_pass::along_rows ? 1 : stride; }
};

// Whether the n floats from p are all 0 (either sign): their bits but the sign, or-ed together.
bool all_zero(const float* p, long n)
{
    typedef unsigned bits16 __attribute__((vector_size(wide * sizeof(unsigned))));
    bits16 any{};
    long i = 0;
    for (; i + wide <= n; i += wide)
        any |= load<bits16>(p + i);
    // The sign bits cleared in the vector, then its lanes or-ed eight 64-bit words at a time: or-ed
    // one lane at a time, the sixteen lanes went out through memory one by one.
    any &= 0x7fffffffu;
    unsigned long long words[wide / 2];
    __builtin_memcpy(words, &any, sizeof words);
    unsigned long long rest = 0;
    for (long k = 0; k < wide / 2; ++k)
        rest |= words[k];
    for (; i < n; ++i)
    {
        unsigned bits;
        __builtin_memcpy(&bits, p + i, sizeof bits);
        rest |= bits & 0x7fffffffu;
    }
    return rest == 0;
}

template <bool AddTo, typename V> void store_sum(float* p, V value)
{
    store(p, value, AddTo);
}

template <long Taps, typename V, int Blocks, filter_pass Pass, bool AddTo>
inline void line_sums(const float* source, tap_step<Pass> step, const float (&taps)[Taps], float* out)
{
    constexpr long lanes = sizeof(V) / sizeof(float);
    V temp[Blocks] = {}, temp2[Blocks] = {}, temp3[Blocks] = {};
    const long s = step();
    long n = 0;
    for (; n < Taps - 2; n += 3, source += 3 * s)
        for (int b = 0; b < Blocks; ++b)
        {
            temp[b] += load<V>(source + b * lanes) * taps[n];
            temp2[b] += load<V>(source + s + b * lanes) * taps[n + 1];
            temp3[b] += load<V>(source + 2 * s + b * lanes) * taps[n + 2];
        }
    for (; n < Taps; ++n, source += s)
        for (int b = 0; b < Blocks; ++b)
            temp[b] += load<V>(source + b * lanes) * taps[n];
    for (int b = 0; b < Blocks; ++b)
    {
        temp[b] += temp2[b] + temp3[b];
        store_sum<AddTo>(out + b * lanes, temp[b]);
    }
}

// The chain that tap n of a pass of `taps` taps adds to, in dlib's order: n % 3 while n is below
// the last whole three taps, the first chain for the taps left over.
constexpr int chain_of(long n, long taps)
{
    return n < taps / 3 * 3 ? int(n % 3) : 0;
}

// The three chains joined, as dlib joins them: the first plus the sum of the other two.
template <typename V, int Count> void join_chains(V (&chains)[Count][3])
{
    for (int k = 0; k < Count; ++k)
        chains[k][0] += chains[k][1] + chains[k][2];
}

#if defined(__AVX512F__)
// The 16 floats from `first` + N, out of the 16 from `first` (low) and the 16 after (high).
template <int N> floats16 shifted(floats16 low, floats16 high)
{
    if constexpr (N == 0)
        return low;
    else
        return floats16(_mm512_castsi512_ps(
            _mm512_alignr_epi32(_mm512_castps_si512(__m512(high)), _mm512_castps_si512(__m512(low)), N)));
}

// Adds one source row's products with Taps taps to the chains of Blocks vectors of 16 outputs, as
// line_sums and along_row order them (chain_of), each tap's floats shifted out of whole vectors rather than
// loaded: a load of 16 floats at an offset that is not a multiple of 16 spans two cache lines, and
// such loads had held the passes along the rows to one multiply-add per load.
//   requires: Taps <= 16; the 16 * (Blocks + 1) floats from `source` may be read.
template <long Taps, int Blocks, int... N>
inline void add_shifted_products(const float* source, const float* taps, floats16 (&chains)[Blocks][3],
                                 std::integer_sequence<int, N...>)
{
    floats16 parts[Blocks + 1];
    for (int b = 0; b <= Blocks; ++b)
        parts[b] = load<floats16>(source + b * wide);
    for (int b = 0; b < Blocks; ++b)
        ((chains[b][chain_of(N, Taps)] += shifted<N>(parts[b], parts[b + 1]) * taps[N]), ...);
}

// line_sums along a row for Blocks vectors of 16 outputs.
template <long Taps, int Blocks, bool AddTo>
inline void row_sums(const float* source, const float (&taps)[Taps], float* out)
{
    floats16 chains[Blocks][3] = {};
    add_shifted_products<Taps, Blocks>(source, taps, chains, std::make_integer_sequence<int, int(Taps)>());
    join_chains(chains);
    for (int b = 0; b < Blocks; ++b)
        store_sum<AddTo>(out + b * wide, chains[b][0]);
}

// The last of dlib's eight-column blocks of a row and the columns it then sums one value at a
// time (one to seven), side by side in one vector of 16 outputs: lanes 0 to 7 take tap n on
// chain_of(n) and are joined as line_sums joins them, the other lanes take every tap on the first
// chain in the order of n, as dlib's single chain does. Each lane adds what dlib adds there, in
// dlib's order; lanes outside the ones stored are neither read nor written. (On their own, the
// block took a vector of eight and the single columns eight rows at a time, a lane each: on the
// narrow planes of small photographs, as much as the rest of the row.)
constexpr __mmask16 block_lanes = 0x00ff;
using block_and_singles_chains = __m512[3];

// Tap n of Taps into the chains.
template <long Taps> inline void add_tap(block_and_singles_chains& chains, long n, __m512 product)
{
    const int chain = chain_of(n, Taps);
    if (chain == 0)
        chains[0] = _mm512_add_ps(chains[0], product);
    else
    {
        chains[chain] = _mm512_mask_add_ps(chains[chain], block_lanes, chains[chain], product);
        chains[0] = _mm512_mask_add_ps(chains[0], __mmask16(~block_lanes), chains[0], product);
    }
}

// The chains joined (in the block's lanes) and stored to `lanes` of out.
template <bool AddTo>
inline void store_joined(const block_and_singles_chains& chains, float* out, __mmask16 lanes)
{
    __m512 sums = _mm512_mask_add_ps(chains[0], block_lanes, chains[0], _mm512_add_ps(chains[1], chains[2]));
    if (AddTo)
        sums = _mm512_add_ps(sums, _mm512_maskz_loadu_ps(lanes, out));
    _mm512_mask_storeu_ps(out, lanes, sums);
}

// Along a row.
//   requires: Taps <= 16; the 32 floats from `source` may be read.
template <long Taps, bool AddTo, int... N>
inline void block_and_singles(const float* source, const float (&taps)[Taps], float* out, __mmask16 lanes,
                              std::integer_sequence<int, N...>)
{
    const floats16 low = load<floats16>(source), high = load<floats16>(source + wide);
    block_and_singles_chains chains = {_mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps()};
    (add_tap<Taps>(chains, N, __m512(shifted<N>(low, high) * taps[N])), ...);
    store_joined<AddTo>(chains, out, lanes);
}

// Down the columns, for Rows output rows at once that share their loads as column_sums shares
// them.
//   requires: Taps <= 16; 16 floats from `source` in each of the Taps + Rows - 1 rows may be read.
template <long Taps, int Rows, bool AddTo>
inline void column_block_and_singles(const float* source, long stride, const float (&taps)[Taps], float* out,
                                     long out_stride, __mmask16 lanes)
{
    block_and_singles_chains chains[Rows];
    for (int q = 0; q < Rows; ++q)
        chains[q][0] = chains[q][1] = chains[q][2] = _mm512_setzero_ps();
#pragma GCC unroll 32
    for (long j = 0; j < Taps + Rows - 1; ++j)
    {
        const __m512 x = _mm512_loadu_ps(source + j * stride);
#pragma GCC unroll 8
        for (int q = 0; q < Rows; ++q)
        {
            const long n = j - q;
            if (n >= 0 && n < Taps)
                add_tap<Taps>(chains[q], n, _mm512_mul_ps(x, _mm512_set1_ps(taps[n])));
        }
    }
    for (int q = 0; q < Rows; ++q)
        store_joined<AddTo>(chains[q], out + q * out_stride, lanes);
}

// along_row for a full 2-D filter Cols taps wide, Blocks vectors of 16 outputs.
template <long Cols, int Blocks>
void plane_sums(const source_rows& src, const filter_view& f, long r, long c, const output_rows& out,
                bool add_to)
{
    floats16 chains[Blocks][3] = {};
    for (long m = 0; m < f.rows; ++m)
        add_shifted_products<Cols, Blocks>(src[r - f.row_offset + m] + c - f.col_offset, f.taps + m * Cols,
                                           chains, std::make_integer_sequence<int, int(Cols)>());
    join_chains(chains);
    for (int b = 0; b < Blocks; ++b)
        store(out[r] + c + b * wide, chains[b][0], add_to);
}

// along_row for a full 2-D filter Cols taps wide, by plane_sums for vectors of 16 outputs
// wherever the floats it reads are inside the source.
template <long Cols> struct shifted_2d
{
    template <typename V, int Blocks> struct kernel
    {
        static void run(const source_rows& src, const filter_view& f, long r, long c, const output_rows& out,
                        bool add_to)
        {
            if constexpr (std::is_same_v<V, floats16>)
            {
                const float* const last_row = src[r - f.row_offset + f.rows - 1] - f.col_offset;
                if (last_row + c + (Blocks + 1) * wide <= src.data + src.rows * src.stride)
                {
                    plane_sums<Cols, Blocks>(src, f, r, c, out, add_to);
                    return;
                }
            }
            along_row<V, Blocks>(src, f, r, c, out, add_to);
        }
    };
};

using region_fn = void (*)(const source_rows&, const filter_view&, const filter_region&, const output_rows&,
                           bool);

// run_region with shifted_2d for 1 to 16 taps wide, indexed by the width.
template <long Cols> constexpr region_fn run_2d = run_region<shifted_2d<Cols>::template kernel>;
constexpr region_fn runs_2d[wide + 1] = {
    nullptr,   run_2d<1>,  run_2d<2>,  run_2d<3>,  run_2d<4>,  run_2d<5>,  run_2d<6>,  run_2d<7>, run_2d<8>,
    run_2d<9>, run_2d<10>, run_2d<11>, run_2d<12>, run_2d<13>, run_2d<14>, run_2d<15>, run_2d<16>};
#endif

// line_sums down the columns for Rows output rows at once, r to r + Rows - 1: each source row is
// loaded once for every output row that reads it (Taps + Rows - 1 loads instead of Taps * Rows).
// Each output's sums are line_sums' own: tap n on chain_of(n), in the order of n, then the chains
// joined.
template <long Taps, typename V, int Rows, bool AddTo>
inline void column_sums(const float* source, long stride, const float (&taps)[Taps], float* out,
                        long out_stride)
{
    V chains[Rows][3] = {};
#pragma GCC unroll 32
    for (long j = 0; j < Taps + Rows - 1; ++j)
    {
        const V x = load<V>(source + j * stride);
#pragma GCC unroll 8
        for (int q = 0; q < Rows; ++q)
        {
            const long n = j - q;
            if (n >= 0 && n < Taps)
                chains[q][chain_of(n, Taps)] += x * taps[n];
        }
    }
    join_chains(chains);
    for (int q = 0; q < Rows; ++q)
        store_sum<AddTo>(out + q * out_stride, chains[q][0]);
}

// The columns [first_col, end_col) of rows [first_row, end_row) that dlib computes one value at a
// time, for a line filter: as chained_columns does, eight rows at a time, with the taps unrolled.
template <long Taps, filter_pass Pass, bool AddTo>
void line_chained_columns(const source_rows& src, const filter_view& f, const float (&taps)[Taps],
                          long first_row, long end_row, long first_col, long end_col, const output_rows& out)
{
    if (end_col <= first_col)
        return;
    const long step = tap_step<Pass>{src.stride}();
    const float* const source_end = src.data + src.rows * src.stride;
    const auto first_read = [&](long r)
    {
        return Pass == filter_pass::along_rows ? src[r] + first_col - f.col_offset
                                               : src[r - f.row_offset] + first_col;
    };
    const auto reads_inside = [&](long r) { return first_read(r) + (Taps - 1) * step + block <= source_end; };
    constexpr long rows_at_once = 8;
    long r = first_row;
    for (; r + rows_at_once <= end_row && reads_inside(r + rows_at_once - 1); r += rows_at_once)
    {
        floats8 temp[rows_at_once] = {};
        const float* source = first_read(r);
        for (long n = 0; n < Taps; ++n)
            for (long k = 0; k < rows_at_once; ++k)
                temp[k] += load<floats8>(source + k * src.stride + n * step) * taps[n];
        for (long k = 0; k < rows_at_once; ++k)
            store_first(out[r + k] + first_col, temp[k], end_col - first_col, AddTo);
    }
    chained_columns(src, f, r, end_row, first_col, end_col, out, AddTo);
}

template <long Taps, filter_pass Pass, bool AddTo>
void line_filter(const source_rows& src, const filter_view& f, const filter_region& region,
                 const output_rows& out)
{
    float taps[Taps];
    for (long n = 0; n < Taps; ++n)
        taps[n] = f.taps[n];
    const tap_step<Pass> step{src.stride};
    // Copies, so that the compiler need not reload them after every store to the output.
    const source_rows source = src;
    const output_rows output = out;
    const filter_region area = region;
    const long source_col_offset = Pass == filter_pass::along_rows ? f.col_offset : 0;
    const long source_row_offset = Pass == filter_pass::along_rows ? 0 : f.row_offset;
    const long vector_columns =
        area.end_col > area.first_col ? (area.end_col - area.first_col) / block * block : 0;
    const long c_end = area.first_col + vector_columns;
    const auto row_start = [&](long r) { return source[r - source_row_offset] - source_col_offset; };

    // Rows of a row filter whose sources are all 0 (either sign) have sums of +0, as every chain of
    // dlib's starts at +0: the zero padding above and below the FHOG planes, and flat black
    // borders. They are set to +0 (or, when adding, left as they are) instead of summed.
    long first_row = area.first_row;
    long end_row = area.end_row;
    if (Pass == filter_pass::along_rows && vector_columns > 0)
    {
        const long length = c_end - area.first_col + Taps - 1;
        const auto zero_row = [&](long r) { return all_zero(row_start(r) + area.first_col, length); };
        while (first_row < end_row && zero_row(first_row))
            ++first_row;
        while (end_row > first_row && zero_row(end_row - 1))
            --end_row;
        if (!AddTo)
            for (long r = area.first_row; r < area.end_row; ++r)
                if (r < first_row || r >= end_row)
                    for (long c = area.first_col; c < c_end; ++c)
                        output[r][c] = 0.0f;
    }

    // Rows [first_row, singles_end) whose columns summed one value at a time were summed with the
    // block before them (block_and_singles).
    long singles_end = first_row;
    [[maybe_unused]] const float* const source_end = source.data + source.rows * source.stride;
    // Down the columns, four rows at a time share their loads: one load per multiply-add had held
    // that pass to half the speed of the pass along the rows (19-37 against 25-37 multiply-adds a
    // nanosecond; 23-57 so).
    long r = first_row;
    if constexpr (Pass == filter_pass::down_columns)
    {
        constexpr int rows_at_once = 4;
        for (; r + rows_at_once <= end_row; r += rows_at_once)
        {
            const float* first = row_start(r);
            float* const out_row = output[r];
            long c = area.first_col;
            for (; c < area.end_col - (wide - 1); c += wide)
                column_sums<Taps, floats16, rows_at_once, AddTo>(first + c, source.stride, taps, out_row + c,
                                                                 output.stride);
#if defined(__AVX512F__)
            if (c + block == c_end && c_end < area.end_col && singles_end == r &&
                first + c + (Taps + rows_at_once - 2) * source.stride + wide <= source_end)
            {
                column_block_and_singles<Taps, rows_at_once, AddTo>(
                    first + c, source.stride, taps, out_row + c, output.stride,
                    __mmask16((1u << (area.end_col - c)) - 1));
                c = area.end_col;
                singles_end = r + rows_at_once;
            }
#endif
            for (; c < area.end_col - (block - 1); c += block)
                column_sums<Taps, floats8, rows_at_once, AddTo>(first + c, source.stride, taps, out_row + c,
                                                                output.stride);
        }
    }
    for (; r < end_row; ++r)
    {
        const float* first = row_start(r);
        float* const out_row = output[r];
        long c = area.first_col;
#if defined(__AVX512F__)
        if constexpr (Pass == filter_pass::along_rows && Taps <= wide)
        {
            for (; c < area.end_col - (2 * wide - 1) && first + c + 3 * wide <= source_end; c += 2 * wide)
                row_sums<Taps, 2, AddTo>(first + c, taps, out_row + c);
            if (c < area.end_col - (wide - 1) && c >= area.end_col - (2 * wide - 1) &&
                first + c + 2 * wide <= source_end)
            {
                row_sums<Taps, 1, AddTo>(first + c, taps, out_row + c);
                c += wide;
            }
            if (c + block == c_end && c_end < area.end_col && first + c + 2 * wide <= source_end &&
                singles_end == r)
            {
                block_and_singles<Taps, AddTo>(first + c, taps, out_row + c,
                                               __mmask16((1u << (area.end_col - c)) - 1),
                                               std::make_integer_sequence<int, int(Taps)>());
                c = area.end_col;
                singles_end = r + 1;
            }
        }
#endif
        for (; c < area.end_col - (2 * wide - 1); c += 2 * wide)
            line_sums<Taps, floats16, 2, Pass, AddTo>(first + c, step, taps, out_row + c);
        for (; c < area.end_col - (wide - 1); c += wide)
            line_sums<Taps, floats16, 1, Pass, AddTo>(first + c, step, taps, out_row + c);
#if defined(__AVX512F__)
        if constexpr (Pass == filter_pass::down_columns)
            if (c + block == c_end && c_end < area.end_col && singles_end == r &&
                first + c + (Taps - 1) * source.stride + wide <= source_end)
            {
                column_block_and_singles<Taps, 1, AddTo>(first + c, source.stride, taps, out_row + c,
                                                         output.stride,
                                                         __mmask16((1u << (area.end_col - c)) - 1));
                c = area.end_col;
                singles_end = r + 1;
            }
#endif
        for (; c < area.end_col - (block - 1); c += block)
            line_sums<Taps, floats8, 1, Pass, AddTo>(first + c, step, taps, out_row + c);
    }
    // The columns summed one value at a time in the rows left: the rows of zeros above, and those
    // from singles_end on.
    line_chained_columns<Taps, Pass, AddTo>(src, f, taps, region.first_row, first_row, c_end, region.end_col,
                                            out);
    line_chained_columns<Taps, Pass, AddTo>(src, f, taps, singles_end, region.end_row, c_end, region.end_col,
                                            out);
}

using line_filter_fn = void (*)(const source_rows&, const filter_view&, const filter_region&,
                                const output_rows&);

// line_filter for 1 to 16 taps, indexed by the tap count.
constexpr long most_line_taps = 16;
template <filter_pass Pass, bool AddTo>
constexpr line_filter_fn line_filters[most_line_taps + 1] = {nullptr,
                                                             line_filter<1, Pass, AddTo>,
                                                             line_filter<2, Pass, AddTo>,
                                                             line_filter<3, Pass, AddTo>,
                                                             line_filter<4, Pass, AddTo>,
                                                             line_filter<5, Pass, AddTo>,
                                                             line_filter<6, Pass, AddTo>,
                                                             line_filter<7, Pass, AddTo>,
                                                             line_filter<8, Pass, AddTo>,
                                                             line_filter<9, Pass, AddTo>,
                                                             line_filter<10, Pass, AddTo>,
                                                             line_filter<11, Pass, AddTo>,
                                                             line_filter<12, Pass, AddTo>,
                                                             line_filter<13, Pass, AddTo>,
                                                             line_filter<14, Pass, AddTo>,
                                                             line_filter<15, Pass, AddTo>,
                                                             line_filter<16, Pass, AddTo>};

line_filter_fn line_filter_for(filter_pass pass, bool add_to, long taps)
{
    if (pass == filter_pass::along_rows)
        return add_to ? line_filters<filter_pass::along_rows, true>[taps]
                      : line_filters<filter_pass::along_rows, false>[taps];
    return add_to ? line_filters<filter_pass::down_columns, true>[taps]
                  : line_filters<filter_pass::down_columns, false>[taps];
}
} // namespace

void run_filter(filter_pass pass, const source_rows& src, const filter_view& f, const filter_region& region,
                const output_rows& out, bool add_to)
{
    const long line_taps = pass == filter_pass::along_rows ? (f.rows == 1 ? f.cols : 0) : f.rows;
    if (line_taps >= 1 && line_taps <= most_line_taps)
        line_filter_for(pass, add_to, line_taps)(src, f, region, out);
#if defined(__AVX512F__)
    else if (pass == filter_pass::along_rows && f.cols <= wide)
        runs_2d[f.cols](src, f, region, out, add_to);
#endif
    else if (pass == filter_pass::along_rows)
        run_region<along_rows_kernel>(src, f, region, out, add_to);
    else
        run_region<down_columns_kernel>(src, f, region, out, add_to);
}
} // namespace SIMD_KERNELS
} // namespace facefinder
