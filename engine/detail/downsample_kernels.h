#pragma once

namespace facefinder
{
// The part of a pyramid_down<6> output row that dlib computes four pixels at a time, for any
// number of pixels at once: the same single-precision products and sums per pixel, the same
// rounding (in double precision, then truncated), from column positions worked out once for the
// whole image. Sixteen pixels to a vector where the processor has AVX-512.

// Where the output columns dlib computes four at a time sample the row above and below, as dlib's
// running sums give them: output column c reads input columns left[c] and left[c] + 1 with weights
// inv_lr_frac[c] and lr_frac[c]. The input rows are source_cols pixels long.
struct downsample_columns
{
    const int* left;
    const float* lr_frac;
    const float* inv_lr_frac;
    long count;
    long source_cols;
};

// Output columns [0, columns.count) of one row, from the input rows above (weight inv_tb_frac)
// and below (weight tb_frac). `read_past_row` says whether the two bytes after each input row's
// last pixel may be read (the row is not the last of its image's memory); the vector loop reads
// them without using them.
//   requires: every left[c] + 1 is a pixel of the input rows; left does not decrease.
void downsample_vector_columns(const unsigned char* top_row, const unsigned char* bottom_row,
                               bool read_past_row, float tb_frac, float inv_tb_frac,
                               const downsample_columns& columns, unsigned char* out_row);
} // namespace facefinder
