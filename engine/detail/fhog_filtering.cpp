#include "engine/detail/fhog_filtering.h"

#include "engine/detail/filter_kernels.h"

#include <dlib/image_transforms/assign_image.h>

#include <algorithm>

namespace facefinder
{
namespace
{
source_rows rows_of(const dlib::array2d<float>& img)
{
    return {img.size() ? &img[0][0] : nullptr, img.nc(), img.nr()};
}

output_rows rows_of(dlib::array2d<float>& img)
{
    return {img.size() ? &img[0][0] : nullptr, img.nc(), img.nr()};
}

// Runs `pass` of `f` over rows [first_row, end_row) of the columns `covered` spans.
void filter_covered(filter_pass pass, const dlib::array2d<float>& in, const filter_view& f, long first_row,
                    long end_row, const dlib::rectangle& covered, dlib::array2d<float>& out, bool add_to)
{
    run_filter(pass, rows_of(in), f, {first_row, end_row, covered.left(), covered.right() + 1}, rows_of(out),
               add_to);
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
                             const dlib::matrix<float>& filter, bool add_to)
{
    const dlib::rectangle covered = covered_outputs(in, filter.nr(), filter.nc());
    if (!prepare_output(in, out, covered, add_to))
        return dlib::rectangle();
    const filter_view f{&filter(0, 0), filter.nr(), filter.nc(), covered.top(), covered.left()};
    filter_covered(filter_pass::along_rows, in, f, covered.top(), covered.bottom() + 1, covered, out, add_to);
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
    filter_covered(filter_pass::along_rows, in, along_rows, 0, in.nr(), covered, rows_filtered, false);
    const filter_view along_columns{&col_filter(0), col_filter.size(), 1, covered.top(), 0};
    const dlib::array2d<float>& rows_done = rows_filtered;
    filter_covered(filter_pass::down_columns, rows_done, along_columns, covered.top(), covered.bottom() + 1,
                   covered, out, add_to);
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
        area = filter_plane(planes[0], saliency, bank.filters[0], false);
        for (unsigned long i = 1; i < bank.filters.size(); ++i)
            filter_plane(planes[i], saliency, bank.filters[i], true);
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
} // namespace facefinder
