#pragma once

namespace facefinder
{
// The inner loops of dlib's float image filters (spatially_filter_image and the two passes of
// float_spatially_filter_image_separable), over raw rows of floats, with every output value
// computed by exactly dlib's multiplications and additions in dlib's order: no fused
// multiply-add, no reassociation.
//
// dlib computes the outputs of a row eight columns at a time from its first covered column, with
// three chains of additions over the taps, and the columns left at the right edge (up to seven)
// one value at a time with a single chain. Which order an output gets depends only on its column,
// so wider vectors change nothing in the values: two of dlib's eight-column blocks go into one
// sixteen-lane vector here, a row's last block and its left-over columns into one sixteen-lane
// vector (each lane on its own chains, by masked additions), and otherwise the left-over columns of
// a row into the lanes of one eight-lane vector. Where the processor has AVX-512, vectors of
// sixteen floats are one register (chosen when the program starts); elsewhere the compiler splits
// them.

// A filter of `rows` x `cols` taps over a source image, as dlib's float filters run it:
// output (r, c) reads source rows r - row_offset + m and columns c - col_offset + n.
struct filter_view
{
    const float* taps; // row-major
    long rows;
    long cols;
    long row_offset;
    long col_offset;
};

// Rows of a plane of floats: row r of `rows` starts at data + r * stride.
template <typename Float> struct plane_rows
{
    Float* data;
    long stride;
    long rows;
    Float* operator[](long r) const { return data + r * stride; }
};
using source_rows = plane_rows<const float>;
using output_rows = plane_rows<float>;

// The outputs of rows [first_row, end_row), columns [first_col, end_col): how dlib's filter runs
// its taps, along a row (a full 2-D filter, or the first pass of a separable one) or down a
// column (the second pass, whose filter is one tap wide).
enum class filter_pass
{
    along_rows,
    down_columns
};

struct filter_region
{
    long first_row;
    long end_row;
    long first_col;
    long end_col;
};

// out[r][c] = (add_to ? out[r][c] + value : value) for every output of `region`, where value is
// dlib's sum for the filter at (r, c).
//   requires: the source holds every row and column the region's outputs read.
void run_filter(filter_pass pass, const source_rows& src, const filter_view& f, const filter_region& region,
                const output_rows& out, bool add_to);
} // namespace facefinder
