#pragma once
// A detector's filters over one level of FHOG planes: the saliency image of dlib's
// apply_filters_to_fhog, bit for bit, computed faster and a band of rows at a time.
//
// dlib filters eight output columns at a time with SIMD and the few columns left at the right
// edge of every row (up to seven) one value at a time, each a chain of dependent additions; on the
// narrow levels of a pyramid those left-over columns cost as much as the rest of the row. Here the
// loops of filter_kernels.h do the arithmetic: wider vectors, the left-over columns in one vector
// with the block before them or those of eight rows side by side, and the separable filters' short
// one-dimensional passes unrolled, every value with exactly dlib's operations in dlib's order.

#include "engine/detector_types.h"
#include "engine/filter_bank_cost.h"

#include <dlib/array2d.h>
#include <dlib/geometry/rectangle.h>

namespace facefinder
{
// Work space of one thread's filtering, reused from band to band and level to level.
struct filter_scratch
{
    dlib::array2d<float> rows_filtered; // the separable filters' first pass, over one band's rows
};

// The rectangle dlib::impl::apply_filters_to_fhog(bank, planes, saliency) returns: the part of the
// saliency image the filters cover completely, where a scan looks for detections. Empty for empty
// planes, or a bank whose filters are all zero (no separable part).
//   requires: planes.size() == bank.filters.size() (31).
dlib::rectangle covered_area(const fhog_filterbank& bank, const fhog_planes& planes);

// Rows [first_row, end_row) of that saliency image, computed over those rows alone: band[r -
// first_row][c] is dlib's saliency at (r, c), bit for bit, for every column c of the covered area
// (full 2-D filters or separable parts, whichever dlib chooses for the bank). A search filters a
// level band by band, so that its work space is a band's rows rather than the level's.
//   requires: planes.size() == 31; covered_area(bank, planes) is not empty and spans the rows.
//   ensures:  band is (end_row - first_row) x planes[0].nc(); its columns outside the covered
//             area are unspecified.
void filter_bank_rows(const fhog_filterbank& bank, const fhog_planes& planes, long first_row, long end_row,
                      dlib::array2d<float>& band, filter_scratch& scratch);
} // namespace facefinder
