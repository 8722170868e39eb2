#pragma once
// A detector's filters over one level of FHOG planes: the saliency image of dlib's
// apply_filters_to_fhog, bit for bit, computed faster.
//
// dlib filters eight output columns at a time with SIMD and the few columns left at the right
// edge of every row (up to seven) one value at a time, each a chain of dependent additions; on the
// narrow levels of a pyramid those left-over columns cost as much as the rest of the row. Here the
// loops of filter_kernels.h do the arithmetic: wider vectors, the left-over columns of eight rows
// side by side, and the separable filters' short one-dimensional passes unrolled, every value with
// exactly dlib's operations in dlib's order.

#include "engine/detector_types.h"

#include <dlib/array2d.h>
#include <dlib/geometry/rectangle.h>

namespace facefinder
{
using fhog_filterbank = detector::image_scanner_type::fhog_filterbank;

// Work space of one thread's filtering, reused from level to level.
struct filter_scratch
{
    dlib::array2d<float> rows_filtered; // the separable filters' first pass
};

// Whether dlib runs `bank` as 31 full 2-D filters (rather than as its separable parts), which it
// does when that takes fewer multiply-adds.
bool runs_as_2d_filters(const fhog_filterbank& bank);

// Multiply-adds per output cell of running `bank` the way dlib chooses.
double multiply_adds_per_cell(const fhog_filterbank& bank);

// Exactly dlib::impl::apply_filters_to_fhog(bank, planes, saliency): full 2-D filters or their
// separable parts, whichever dlib chooses for the bank.
//   requires: planes.size() == bank.filters.size() (31).
//   ensures:  saliency holds the same values, bit for bit, and the same rectangle is returned
//             (the part of the saliency image the filters cover completely).
dlib::rectangle apply_filter_bank(const fhog_filterbank& bank, const fhog_planes& planes,
                                  dlib::array2d<float>& saliency, filter_scratch& scratch);
} // namespace facefinder
