#pragma once
// One step down the detection pyramid, parallel over output rows.

#include <dlib/array2d.h>

// The image pyramid_down<6> makes of `original` (about five sixths of its rows and columns, by
// bilinear resampling), bit for bit, with the rows shared among a team of 4 OpenMP threads.
//   requires: &original != &down
void downsample_parallel(const dlib::array2d<unsigned char>& original, dlib::array2d<unsigned char>& down);
