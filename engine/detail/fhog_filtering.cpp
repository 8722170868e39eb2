#include "engine/detail/fhog_filtering.h"

#include "engine/detail/filter_kernels.h"

#include <algorithm>

namespace facefinder
{
namespace
{
// Rows [first_row, rows) of an image as the kernels read them: row 0 of the view is first_row.
source_rows rows_from(const dlib::array2d<float>& img, long first_row)
{
    return {&img[first_row][0], img.nc(), img.nr() - first_row};
}

output_rows rows_of(dlib::array2d<float>& img)
{
    return {&img[0][0], img.nc(), img.nr()};
}

// The outputs a filter of `filter_rows` x `filter_cols` taps covers completely, as dlib places
// them: rows [top, bottom], columns [left, right].
dlib::rectangle covered_outputs(const dlib::array2d<float>& in, long filter_rows, long filter_cols)
{
    return dlib::rectangle(filter_cols / 2, filter_rows / 2, in.nc() - ((filter_cols - 1) / 2) - 1,
                           in.nr() - ((filter_rows - 1) / 2) - 1);
}

bool has_separable_part(const fhog_filterbank& bank)
{
    for (const auto& plane_filters : bank.row_filters)
        if (!plane_filters.empty())
            return true;
    return false;
}

// Every output of dlib's filters is one chain of sums whose order depends only on its column (and
// for a separable filter, on the column of each first-pass value it adds), so the rows of a band
// come out as they do in a whole image. The band's output row k is image row first_row + k; the
// filter reads image rows from first_row - area.top() on, which is row 0 of the source view.

// dlib's spatially_filter_image for a float plane and a full 2-D filter, over a band.
void filter_plane_rows(const dlib::array2d<float>& in, const dlib::matrix<float>& filter,
                       const dlib::rectangle& area, long first_row, long end_row, dlib::array2d<float>& band,
                       bool add_to)
{
    const filter_view f{&filter(0, 0), filter.nr(), filter.nc(), 0, area.left()};
    run_filter(filter_pass::along_rows, rows_from(in, first_row - area.top()), f,
               {0, end_row - first_row, area.left(), area.right() + 1}, rows_of(band), add_to);
}

// dlib's float_spatially_filter_image_separable, over a band: the first pass over the rows the
// band's outputs read, the second into the band.
void filter_plane_separable_rows(const dlib::array2d<float>& in, const dlib::matrix<float, 0, 1>& row_filter,
                                 const dlib::matrix<float, 0, 1>& col_filter, const dlib::rectangle& area,
                                 long first_row, long end_row, dlib::array2d<float>& band, bool add_to,
                                 filter_scratch& scratch)
{
    dlib::array2d<float>& rows_filtered = scratch.rows_filtered;
    const long rows_read = end_row - first_row + col_filter.size() - 1;
    rows_filtered.set_size(rows_read, in.nc());
    const filter_view along_rows{&row_filter(0), 1, row_filter.size(), 0, area.left()};
    run_filter(filter_pass::along_rows, rows_from(in, first_row - area.top()), along_rows,
               {0, rows_read, area.left(), area.right() + 1}, rows_of(rows_filtered), false);
    const filter_view along_columns{&col_filter(0), col_filter.size(), 1, 0, 0};
    const dlib::array2d<float>& rows_done = rows_filtered;
    run_filter(filter_pass::down_columns, rows_from(rows_done, 0), along_columns,
               {0, end_row - first_row, area.left(), area.right() + 1}, rows_of(band), add_to);
}
} // namespace

dlib::rectangle covered_area(const fhog_filterbank& bank, const fhog_planes& planes)
{
    // dlib returns the area of its last filter, and an empty rectangle when it ran none: empty
    // planes, or (separable) no plane with a separable part, where its saliency is all zeros.
    if (planes[0].size() == 0 || (!runs_as_2d_filters(bank) && !has_separable_part(bank)))
        return dlib::rectangle();
    return covered_outputs(planes[0], bank.filters[0].nr(), bank.filters[0].nc());
}

void filter_bank_rows(const fhog_filterbank& bank, const fhog_planes& planes, long first_row, long end_row,
                      dlib::array2d<float>& band, filter_scratch& scratch)
{
    const dlib::rectangle area = covered_area(bank, planes);
    band.set_size(end_row - first_row, planes[0].nc());
    if (runs_as_2d_filters(bank))
    {
        for (unsigned long i = 0; i < bank.filters.size(); ++i)
            filter_plane_rows(planes[i], bank.filters[i], area, first_row, end_row, band, i > 0);
        return;
    }
    bool add_to = false;
    for (unsigned long i = 0; i < bank.row_filters.size(); ++i)
        for (unsigned long j = 0; j < bank.row_filters[i].size(); ++j)
        {
            filter_plane_separable_rows(planes[i], bank.row_filters[i][j], bank.col_filters[i][j], area,
                                        first_row, end_row, band, add_to, scratch);
            add_to = true;
        }
}
} // namespace facefinder
