#pragma once
// The FHOG feature pyramid of one image, built by one team of OpenMP threads.

#include "engine/detector_types.h"

#include <dlib/array2d.h>

namespace facefinder
{
// Builds the FHOG pyramid of `img` with dlib's level rule and images (pyramid_down<6>, stop when a level
// would be narrower/lower than the minimum or the level count is reached; at least one level).
//   ensures: every level holds 31 planes (0x0 planes where the level is too small), bit for bit
//            those of dlib's create_fhog_pyramid.
//            Runs on one team of 4 OpenMP threads (downsampling and extraction of every level),
//            or on the calling thread alone when called inside a parallel region.
void build_fhog_pyramid(const dlib::array2d<unsigned char>& img, fhog_pyramid& pyramid, int cell_size,
                        int filter_rows_padding, int filter_cols_padding, unsigned long min_layer_width,
                        unsigned long min_layer_height, unsigned long max_levels);
} // namespace facefinder
