#pragma once

namespace facefinder
{
// The vector part of dlib's FHOG gradient votes for one pixel row: for the pixels dlib takes eight at
// a time (x = 1, 9, 17, ... while x < visible_nc - 7), each pixel's histogram offset and its four
// bilinear weights, computed with exactly dlib's operations (integer gradients, sqrt, the dot
// products with the nine orientation directions, the comparisons, the truncations), sixteen pixels
// to a vector where the processor has AVX-512. The votes themselves are added by the caller, pixel
// by pixel in dlib's order.

// One pixel row of an 8-bit grayscale image and the rows above and below it.
struct pixel_row_view
{
    const unsigned char* above;
    const unsigned char* row;
    const unsigned char* below;
};

// Per pixel x, at index x: offset = ixp * 18 + orientation (ixp the histogram column of the
// pixel's right-hand cells), and the weights of the votes into the upper row's two cells (v11 at
// offset, v10 at offset + 18) and the lower row's (v01, v00).
struct pixel_votes
{
    int* offset;
    float* v11;
    float* v10;
    float* v01;
    float* v00;
};

// The nine orientation directions (x, y), in dlib's order.
using orientation_directions = float[9][2];

// Fills `votes` for x = 1 up to the return value (exclusive): the pixels of dlib's eight-pixel
// blocks; the caller votes for the pixels from there to visible_nc one at a time, as dlib does.
//   requires: the rows hold visible_nc + 1 pixels; the arrays of `votes` hold visible_nc entries;
//             vy0, vy1 are dlib's row weights for this pixel row.
int vector_pixel_votes(const pixel_row_view& pixels, int visible_nc, int cell_size, float vy0, float vy1,
                       const orientation_directions& directions, const pixel_votes& votes);
} // namespace facefinder
