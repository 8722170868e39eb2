// The gradient loops of vote_kernels.h, compiled twice like filter_kernels_body.cpp (see there).

#include "engine/detail/vote_kernels.h"

#include <immintrin.h>

namespace facefinder
{

namespace SIMD_KERNELS
{
namespace
{
constexpr int block = 8; // dlib's pixels per SIMD step (a simd8f)

template <int Lanes> struct lanes_of;
template <> struct lanes_of<8>
{
    typedef float floats __attribute__((vector_size(32)));
    typedef int ints __attribute__((vector_size(32)));
    typedef unsigned char bytes __attribute__((vector_size(8)));
};
template <> struct lanes_of<16>
{
    typedef float floats __attribute__((vector_size(64)));
    typedef int ints __attribute__((vector_size(64)));
    typedef unsigned char bytes __attribute__((vector_size(16)));
};

template <typename V> V load(const void* p)
{
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <typename V> void store(void* p, V v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

// Lanes bytes from p, each widened to an int. GCC widens a vector of bytes one byte at a time, so
// the instructions that widen a whole vector are named where the build has them.
template <typename Ints, typename Bytes> Ints widened(const unsigned char* p)
{
#if defined(__AVX512F__)
    if constexpr (sizeof(Ints) == 64)
        return (Ints)_mm512_maskz_cvtepu8_epi32(0xffff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
#endif
#if defined(__AVX2__)
    if constexpr (sizeof(Ints) == 32)
        return (Ints)_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
#endif
    return __builtin_convertvector(load<Bytes>(p), Ints);
}

// 0, 1, 2, ... in the lanes, a constant once compiled.
template <typename V> constexpr V lane_numbers()
{
    V v{};
    for (unsigned k = 0; k < sizeof(V) / sizeof(v[0]); ++k)
        v[k] = k;
    return v;
}

// Correctly rounded square roots, lane by lane, as dlib's sqrt(simd8f).
template <typename V> V square_roots(V v)
{
    for (unsigned k = 0; k < sizeof(V) / sizeof(float); ++k)
        v[k] = __builtin_sqrtf(v[k]);
    return v;
}

// Pixels x .. x + Lanes - 1, as dlib's simd8f loop body computes them.
template <int Lanes>
void votes_at(const pixel_row_view& pixels, int x, int cell_size, float vy0, float vy1,
              const orientation_directions& directions, const pixel_votes& votes)
{
    using floats = typename lanes_of<Lanes>::floats;
    using ints = typename lanes_of<Lanes>::ints;
    using bytes = typename lanes_of<Lanes>::bytes;
    const auto pixels_at = [](const unsigned char* p) { return widened<ints, bytes>(p); };

    // dlib's get_gradient: integer differences, then their squares summed in floats.
    const floats grad_x =
        __builtin_convertvector(pixels_at(pixels.row + x + 1) - pixels_at(pixels.row + x - 1), floats);
    const floats grad_y =
        __builtin_convertvector(pixels_at(pixels.below + x) - pixels_at(pixels.above + x), floats);
    floats v = grad_x * grad_x + grad_y * grad_y;

    const floats xx = __builtin_convertvector(lane_numbers<ints>() + x, floats);
    const floats xp = (xx + 0.5f) / (float)cell_size + 0.5f;
    const ints ixp = __builtin_convertvector(xp, ints); // truncation, as simd8i(simd8f)
    floats vx0 = xp - __builtin_convertvector(ixp, floats);
    floats vx1 = 1.0f - vx0;

    v = square_roots(v);

    // dlib walks the orientations o = 0 .. 8, taking o when dot > best and o + 9 when -dot > best,
    // from best = 0. Only one of dot and -dot can be positive, so that is: the first orientation
    // whose |dot| is the largest, with the sign deciding o or o + 9; when every dot is 0 it stays
    // at 0, and so does the first orientation. Found here by a tree of comparisons (the left, lower
    // orientation kept on ties) instead of a chain of eighteen, from the same dot values.
    floats magnitude[9];
    ints orientation[9];
    for (int o = 0; o < 9; o++)
    {
        const floats dot = grad_x * directions[o][0] + grad_y * directions[o][1];
        const ints negative = dot < 0.0f;
        magnitude[o] = negative ? dot * -1.0f : dot;
        orientation[o] = negative ? ints{} + (o + 9) : ints{} + o;
    }
    const auto keep_larger = [&](int left, int right)
    {
        const ints right_larger = magnitude[right] > magnitude[left];
        magnitude[left] = right_larger ? magnitude[right] : magnitude[left];
        orientation[left] = right_larger ? orientation[right] : orientation[left];
    };
    keep_larger(0, 1);
    keep_larger(2, 3);
    keep_larger(4, 5);
    keep_larger(6, 7);
    keep_larger(0, 2);
    keep_larger(4, 6);
    keep_larger(0, 4);
    keep_larger(0, 8);
    const ints best_o = orientation[0];

    vx1 *= v;
    vx0 *= v;
    store(votes.offset + x, ixp * 18 + best_o);
    store(votes.v11 + x, vy1 * vx1);
    store(votes.v01 + x, vy0 * vx1);
    store(votes.v10 + x, vy1 * vx0);
    store(votes.v00 + x, vy0 * vx0);
}
} // namespace

int vector_pixel_votes(const pixel_row_view& pixels, int visible_nc, int cell_size, float vy0, float vy1,
                       const orientation_directions& directions, const pixel_votes& votes)
{
    int x = 1;
    for (; x + block < visible_nc - 7; x += 2 * block)
        votes_at<2 * block>(pixels, x, cell_size, vy0, vy1, directions, votes);
    for (; x < visible_nc - 7; x += block)
        votes_at<block>(pixels, x, cell_size, vy0, vy1, directions, votes);
    return x;
}
} // namespace SIMD_KERNELS
} // namespace facefinder
