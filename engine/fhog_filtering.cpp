#include "engine/fhog_filtering.h"

#include <dlib/image_transforms/assign_image.h>
#include <dlib/simd.h>

#include <algorithm>

namespace
{
constexpr long lanes = 8; // floats in a simd8f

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

// Rows of a plane: row r starts at data + r * stride.
template <typename Float> struct plane_rows
{
    Float* data;
    long stride;
    Float* operator[](long r) const { return data + r * stride; }
};
using image_rows = plane_rows<const float>;
using output_rows = plane_rows<float>;

void store_result(float* out, float value, bool add_to)
{
    if (add_to)
        *out += value;
    else
        *out = value;
}

void store_result(float* out, dlib::simd8f value, bool add_to)
{
    if (add_to)
    {
        dlib::simd8f p;
        p.load(out);
        value += p;
    }
    value.store(out);
}

// dlib's one-value-at-a-time sum for output (r, c): one chain over the taps in row-major order.
float chained_value(const image_rows& src, const filter_view& f, long r, long c)
{
    float temp = 0;
    for (long m = 0; m < f.rows; ++m)
        for (long n = 0; n < f.cols; ++n)
        {
            const float p = src[r - f.row_offset + m][c - f.col_offset + n];
            temp += p * f.taps[m * f.cols + n];
        }
    return temp;
}

// Eight outputs of one row, columns c .. c+7, in dlib's SIMD order: three chains over the taps of
// each filter row (taps n, n+1, n+2), the left-over taps on the first chain, then the chains joined.
// Two such blocks are computed side by side where the row has room, which changes nothing in
// either block's arithmetic.
void simd_blocks(const image_rows& src, const filter_view& f, long r, long c, long blocks,
                 const output_rows& out, bool add_to)
{
    dlib::simd8f temp[2] = {0, 0}, temp2[2] = {0, 0}, temp3[2] = {0, 0};
    for (long m = 0; m < f.rows; ++m)
    {
        const float* row = src[r - f.row_offset + m] + c - f.col_offset;
        const float* taps = f.taps + m * f.cols;
        long n = 0;
        for (; n < f.cols - 2; n += 3)
        {
            for (long b = 0; b < blocks; ++b)
            {
                dlib::simd8f p, p2, p3;
                p.load(row + b * lanes + n);
                p2.load(row + b * lanes + n + 1);
                p3.load(row + b * lanes + n + 2);
                temp[b] += p * taps[n];
                temp2[b] += p2 * taps[n + 1];
                temp3[b] += p3 * taps[n + 2];
            }
        }
        for (; n < f.cols; ++n)
        {
            for (long b = 0; b < blocks; ++b)
            {
                dlib::simd8f p;
                p.load(row + b * lanes + n);
                temp[b] += p * taps[n];
            }
        }
    }
    for (long b = 0; b < blocks; ++b)
    {
        temp[b] += temp2[b] + temp3[b];
        store_result(out[r] + c + b * lanes, temp[b], add_to);
    }
}

// The same for a column filter (one tap per row), as dlib's separable filter runs its second pass:
// the three chains step over the filter's rows instead.
void simd_blocks_down(const image_rows& src, const filter_view& f, long r, long c, long blocks,
                      const output_rows& out, bool add_to)
{
    dlib::simd8f temp[2] = {0, 0}, temp2[2] = {0, 0}, temp3[2] = {0, 0};
    const float* column = src[r - f.row_offset] + c;
    long m = 0;
    for (; m < f.rows - 2; m += 3)
    {
        for (long b = 0; b < blocks; ++b)
        {
            dlib::simd8f p, p2, p3;
            p.load(column + m * src.stride + b * lanes);
            p2.load(column + (m + 1) * src.stride + b * lanes);
            p3.load(column + (m + 2) * src.stride + b * lanes);
            temp[b] += p * f.taps[m];
            temp2[b] += p2 * f.taps[m + 1];
            temp3[b] += p3 * f.taps[m + 2];
        }
    }
    for (; m < f.rows; ++m)
    {
        for (long b = 0; b < blocks; ++b)
        {
            dlib::simd8f p;
            p.load(column + m * src.stride + b * lanes);
            temp[b] += p * f.taps[m];
        }
    }
    for (long b = 0; b < blocks; ++b)
    {
        temp[b] += temp2[b] + temp3[b];
        store_result(out[r] + c + b * lanes, temp[b], add_to);
    }
}

// The columns [first_col, end_col) of rows [first_row, end_row) that dlib computes one value at a
// time (`chained_value`), computed for eight rows at once: the source columns they read are copied
// column by column, so that the eight rows' sources lie side by side. Each lane still adds the
// same products in the same order.
void chained_columns(const image_rows& src, const filter_view& f, long first_row, long end_row,
                     long first_col, long end_col, const output_rows& out, bool add_to,
                     std::vector<float>& transposed)
{
    const long columns = end_col - first_col;
    if (columns <= 0 || end_row <= first_row)
        return;
    const long source_rows = end_row - first_row + f.rows - 1;
    const long source_cols = columns + f.cols - 1;
    const long source_top = first_row - f.row_offset;
    const long source_left = first_col - f.col_offset;
    transposed.resize(std::size_t(source_rows * source_cols));
    for (long i = 0; i < source_rows; ++i)
    {
        const float* row = src[source_top + i] + source_left;
        for (long j = 0; j < source_cols; ++j)
            transposed[std::size_t(j * source_rows + i)] = row[j];
    }

    constexpr long max_columns = lanes - 1; // dlib leaves at most seven columns of a row over
    long r = first_row;
    for (; r + lanes <= end_row; r += lanes)
    {
        const long top = r - first_row;
        dlib::simd8f temp[max_columns];
        for (long t = 0; t < columns; ++t)
            temp[t] = 0;
        for (long m = 0; m < f.rows; ++m)
            for (long n = 0; n < f.cols; ++n)
            {
                const float tap = f.taps[m * f.cols + n];
                for (long t = 0; t < columns; ++t)
                {
                    dlib::simd8f p;
                    p.load(&transposed[std::size_t((t + n) * source_rows + top + m)]);
                    temp[t] += p * tap;
                }
            }
        for (long t = 0; t < columns; ++t)
        {
            float values[lanes];
            temp[t].store(values);
            for (long k = 0; k < lanes; ++k)
                store_result(out[r + k] + first_col + t, values[k], add_to);
        }
    }
    for (; r < end_row; ++r)
        for (long c = first_col; c < end_col; ++c)
            store_result(out[r] + c, chained_value(src, f, r, c), add_to);
}

using block_kernel = void (*)(const image_rows&, const filter_view&, long, long, long, const output_rows&,
                              bool);

// The outputs of rows [first_row, end_row), columns [first_col, end_col), as dlib's float filters
// compute them, with `blocks` for the SIMD columns.
void filter_region(const image_rows& src, const filter_view& f, block_kernel blocks, long first_row,
                   long end_row, long first_col, long end_col, const output_rows& out, bool add_to,
                   std::vector<float>& transposed)
{
    long c_end = first_col;
    for (long r = first_row; r < end_row; ++r)
    {
        long c = first_col;
        for (; c < end_col - (2 * lanes - 1); c += 2 * lanes)
            blocks(src, f, r, c, 2, out, add_to);
        for (; c < end_col - (lanes - 1); c += lanes)
            blocks(src, f, r, c, 1, out, add_to);
        c_end = c;
    }
    chained_columns(src, f, first_row, end_row, c_end, end_col, out, add_to, transposed);
}

image_rows rows_of(const dlib::array2d<float>& img)
{
    return {img.size() ? &img[0][0] : nullptr, img.nc()};
}

output_rows rows_of(dlib::array2d<float>& img)
{
    return {img.size() ? &img[0][0] : nullptr, img.nc()};
}

// The outputs a filter of `filter_rows` x `filter_cols` taps covers completely, as dlib places
// them: rows [top, bottom], columns [left, right].
dlib::rectangle covered_outputs(const dlib::array2d<float>& in, long filter_rows, long filter_cols)
{
    return dlib::rectangle(filter_cols / 2, filter_rows / 2, in.nc() - ((filter_cols - 1) / 2) - 1,
                           in.nr() - ((filter_rows - 1) / 2) - 1);
}

// dlib's preparation of a filter's output: emptied for an empty input (then false), else sized
// like the input with the border outside `covered` zeroed, unless the filter adds to it.
bool prepare_output(const dlib::array2d<float>& in, dlib::array2d<float>& out, const dlib::rectangle& covered,
                    bool add_to)
{
    if (in.size() == 0)
    {
        out.clear();
        return false;
    }
    out.set_size(in.nr(), in.nc());
    if (!add_to)
        dlib::zero_border_pixels(out, covered);
    return true;
}

// dlib's spatially_filter_image for a float plane and a full 2-D filter.
dlib::rectangle filter_plane(const dlib::array2d<float>& in, dlib::array2d<float>& out,
                             const dlib::matrix<float>& filter, bool add_to, filter_scratch& scratch)
{
    const dlib::rectangle covered = covered_outputs(in, filter.nr(), filter.nc());
    if (!prepare_output(in, out, covered, add_to))
        return dlib::rectangle();
    const filter_view f{&filter(0, 0), filter.nr(), filter.nc(), covered.top(), covered.left()};
    filter_region(rows_of(in), f, simd_blocks, covered.top(), covered.bottom() + 1, covered.left(),
                  covered.right() + 1, rows_of(out), add_to, scratch.transposed);
    return covered;
}

// dlib's float_spatially_filter_image_separable.
dlib::rectangle filter_plane_separable(const dlib::array2d<float>& in, dlib::array2d<float>& out,
                                       const dlib::matrix<float, 0, 1>& row_filter,
                                       const dlib::matrix<float, 0, 1>& col_filter, bool add_to,
                                       filter_scratch& scratch)
{
    const dlib::rectangle covered = covered_outputs(in, col_filter.size(), row_filter.size());
    if (!prepare_output(in, out, covered, add_to))
        return dlib::rectangle();
    dlib::array2d<float>& rows_filtered = scratch.rows_filtered;
    rows_filtered.set_size(in.nr(), in.nc());
    const filter_view along_rows{&row_filter(0), 1, row_filter.size(), 0, covered.left()};
    filter_region(rows_of(in), along_rows, simd_blocks, 0, in.nr(), covered.left(), covered.right() + 1,
                  rows_of(rows_filtered), false, scratch.transposed);
    const filter_view along_columns{&col_filter(0), col_filter.size(), 1, covered.top(), 0};
    const dlib::array2d<float>& rows_done = rows_filtered;
    filter_region(rows_of(rows_done), along_columns, simd_blocks_down, covered.top(), covered.bottom() + 1,
                  covered.left(), covered.right() + 1, rows_of(out), add_to, scratch.transposed);
    return covered;
}
} // namespace

bool runs_as_2d_filters(const fhog_filterbank& bank)
{
    const double rows = double(bank.filters[0].nr());
    const double cols = double(bank.filters[0].nc());
    return double(bank.num_separable_filters()) > double(bank.filters.size()) * std::min(rows, cols) / 3.0;
}

double multiply_adds_per_cell(const fhog_filterbank& bank)
{
    const double rows = double(bank.filters[0].nr());
    const double cols = double(bank.filters[0].nc());
    if (runs_as_2d_filters(bank))
        return double(bank.filters.size()) * rows * cols;
    return double(bank.num_separable_filters()) * (rows + cols);
}

dlib::rectangle apply_filter_bank(const fhog_filterbank& bank, const fhog_planes& planes,
                                  dlib::array2d<float>& saliency, filter_scratch& scratch)
{
    dlib::rectangle area;
    if (runs_as_2d_filters(bank))
    {
        area = filter_plane(planes[0], saliency, bank.filters[0], false, scratch);
        for (unsigned long i = 1; i < bank.filters.size(); ++i)
            filter_plane(planes[i], saliency, bank.filters[i], true, scratch);
        return area;
    }
    saliency.clear();
    unsigned long i = 0;
    while (i < bank.row_filters.size() && bank.row_filters[i].size() == 0)
        ++i;
    for (; i < bank.row_filters.size(); ++i)
        for (unsigned long j = 0; j < bank.row_filters[i].size(); ++j)
            area = filter_plane_separable(planes[i], saliency, bank.row_filters[i][j], bank.col_filters[i][j],
                                          saliency.size() != 0, scratch);
    if (saliency.size() == 0)
    {
        saliency.set_size(planes[0].nr(), planes[0].nc());
        dlib::assign_all_pixels(saliency, 0);
    }
    return area;
}
