#pragma once
// Pixels in someone else's memory (a NumPy array's, a caller's buffer; any strides) as the
// search's grey image.

#include "photo_io/photo_header.h"

#include <dlib/array2d.h>

#include <cstddef>

namespace facefinder
{
// An 8-bit picture in someone else's memory: grey (one sample a pixel) or RGB (three).
struct pixel_view
{
    const unsigned char* data = nullptr;
    long rows = 0;
    long columns = 0;
    bool rgb = false;
    // Bytes from one row, pixel or sample to the next (NumPy's strides; any sign).
    std::ptrdiff_t row_stride = 0;
    std::ptrdiff_t column_stride = 0;
    std::ptrdiff_t sample_stride = 0;
};

// The header a photograph of these pixels would have, for the memory estimate.
photo_header header_of(const pixel_view& pixels);

// Copies `pixels` into `gray`, an RGB pixel made grey exactly as dlib's load_image makes a colour
// photograph grey, so an array holding a photograph's decoded pixels is searched like the file.
//   requires: pixels.rows, pixels.columns > 0; data valid for every stride step.
//   throws:   std::bad_alloc when `gray` cannot be allocated.
void copy_to_gray(const pixel_view& pixels, dlib::array2d<unsigned char>& gray);
} // namespace facefinder
