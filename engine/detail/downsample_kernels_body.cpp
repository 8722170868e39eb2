// The downsampling loop of downsample_kernels.h, compiled twice like filter_kernels_body.cpp (see
// there).

#include "engine/detail/downsample_kernels.h"

#include <immintrin.h>

namespace facefinder
{

namespace SIMD_KERNELS
{
namespace
{
// dlib's arithmetic for output column c, one pixel: the weights, then
// ((tl * tlf + tr * trf) + bl * blf) + br * brf in single precision, then + 0.5 in double
// precision, truncated.
unsigned char downsampled_pixel(const unsigned char* top_row, const unsigned char* bottom_row, float tb_frac,
                                float inv_tb_frac, const downsample_columns& columns, long c)
{
    const int left = columns.left[c];
    const float tlf = inv_tb_frac * columns.inv_lr_frac[c];
    const float trf = inv_tb_frac * columns.lr_frac[c];
    const float blf = tb_frac * columns.inv_lr_frac[c];
    const float brf = tb_frac * columns.lr_frac[c];
    const float out = tlf * float(top_row[left]) + trf * float(top_row[left + 1]) +
                      blf * float(bottom_row[left]) + brf * float(bottom_row[left + 1]);
    return static_cast<unsigned char>(double(out) + 0.5);
}

#if defined(__AVX512F__)
// The pixels output columns c .. c + 15 read: at left[c + i] (tl, bl) and left[c + i] + 1 (tr, br)
// in lane i, of the row above (t) and below (b).
struct corner_pixels
{
    __m512 tl, tr, bl, br;
};

// By gathers, each reading the four bytes from left[c + i] (two of them not used).
corner_pixels gathered(const unsigned char* top_row, const unsigned char* bottom_row, __m512i left)
{
    const __m512i byte = _mm512_set1_epi32(0xff);
    const __m512i top = _mm512_i32gather_epi32(left, top_row, 1);
    const __m512i bottom = _mm512_i32gather_epi32(left, bottom_row, 1);
    return {_mm512_cvtepi32_ps(_mm512_and_si512(top, byte)),
            _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(top, 8), byte)),
            _mm512_cvtepi32_ps(_mm512_and_si512(bottom, byte)),
            _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(bottom, 8), byte))};
}

// Picked out of the 32 pixels from `first` on of each row, which must hold every one: a gather is
// dear (on the processors here it took half the time of a downsampling) and these are two loads.
corner_pixels picked(const unsigned char* top_row, const unsigned char* bottom_row, __m512i left, int first)
{
    const __m512i at = _mm512_sub_epi32(left, _mm512_set1_epi32(first));
    const __m512i next = _mm512_add_epi32(at, _mm512_set1_epi32(1));
    const auto widened = [first](const unsigned char* row, int half) {
        return _mm512_cvtepu8_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + first + 16 * half)));
    };
    const __m512i top_low = widened(top_row, 0), top_high = widened(top_row, 1);
    const __m512i bottom_low = widened(bottom_row, 0), bottom_high = widened(bottom_row, 1);
    return {_mm512_cvtepi32_ps(_mm512_permutex2var_epi32(top_low, at, top_high)),
            _mm512_cvtepi32_ps(_mm512_permutex2var_epi32(top_low, next, top_high)),
            _mm512_cvtepi32_ps(_mm512_permutex2var_epi32(bottom_low, at, bottom_high)),
            _mm512_cvtepi32_ps(_mm512_permutex2var_epi32(bottom_low, next, bottom_high))};
}

// Output columns c .. c + 15, the same arithmetic lane by lane.
void sixteen_pixels(const unsigned char* top_row, const unsigned char* bottom_row, float tb_frac,
                    float inv_tb_frac, const downsample_columns& columns, long c, unsigned char* out_row)
{
    const __m512i left = _mm512_loadu_si512(columns.left + c);
    const int first = columns.left[c];
    const bool within_32 = columns.left[c + 15] + 1 < first + 32 && first + 32 <= columns.source_cols;
    const auto [tl, tr, bl, br] =
        within_32 ? picked(top_row, bottom_row, left, first) : gathered(top_row, bottom_row, left);

    const __m512 lr = _mm512_loadu_ps(columns.lr_frac + c);
    const __m512 inv_lr = _mm512_loadu_ps(columns.inv_lr_frac + c);
    const __m512 tb = _mm512_set1_ps(tb_frac);
    const __m512 inv_tb = _mm512_set1_ps(inv_tb_frac);
    const __m512 tlf = _mm512_mul_ps(inv_tb, inv_lr);
    const __m512 trf = _mm512_mul_ps(inv_tb, lr);
    const __m512 blf = _mm512_mul_ps(tb, inv_lr);
    const __m512 brf = _mm512_mul_ps(tb, lr);
    __m512 out = _mm512_add_ps(_mm512_mul_ps(tlf, tl), _mm512_mul_ps(trf, tr));
    out = _mm512_add_ps(out, _mm512_mul_ps(blf, bl));
    out = _mm512_add_ps(out, _mm512_mul_ps(brf, br));

    const __m512d half = _mm512_set1_pd(0.5);
    const __m256i low =
        _mm512_cvttpd_epi32(_mm512_add_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(out)), half));
    const __m256i high = _mm512_cvttpd_epi32(_mm512_add_pd(
        _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(out), 1))), half));
    const __m512i values = _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_row + c), _mm512_cvtepi32_epi8(values));
}
#endif
} // namespace

void downsample_vector_columns(const unsigned char* top_row, const unsigned char* bottom_row,
                               bool read_past_row, float tb_frac, float inv_tb_frac,
                               const downsample_columns& columns, unsigned char* out_row)
{
    long c = 0;
#if defined(__AVX512F__)
    if (read_past_row)
        for (; c + 16 <= columns.count; c += 16)
            sixteen_pixels(top_row, bottom_row, tb_frac, inv_tb_frac, columns, c, out_row);
#else
    (void)read_past_row;
#endif
    for (; c < columns.count; ++c)
        out_row[c] = downsampled_pixel(top_row, bottom_row, tb_frac, inv_tb_frac, columns, c);
}
} // namespace SIMD_KERNELS
} // namespace facefinder
