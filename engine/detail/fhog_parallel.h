#pragma once
// FHOG feature extraction of one image, parallel over pixel rows.

#include "engine/detector_types.h"

#include <dlib/array2d.h>

namespace facefinder
{
// Extracts the 31 FHOG planes of `img`, bit for bit equal to dlib's serial
// extract_fhog_features (planar form) compiled with the same flags.
//   requires: cell_size > 0, filter_rows_padding > 0, filter_cols_padding > 0
//   ensures:  planes.size() == 31, or 0 when the image is too small for one output cell
//             (dlib's own extract_fhog_features then resizes to 31 empty planes; this does not).
//            Runs passes on teams of 4 OpenMP threads unless called inside a parallel region,
//            where it runs on the calling thread alone.
void extract_fhog_parallel(const dlib::array2d<unsigned char>& img, fhog_planes& planes, int cell_size,
                           int filter_rows_padding, int filter_cols_padding);
} // namespace facefinder
