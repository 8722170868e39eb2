/*
 * Turns a caller's pixels, reached through strides, into the header used for the memory estimate
 * and into the grey image that is searched.
 */
#include "batch/pixel_view.h"

#include <dlib/pixel.h>

namespace facefinder
{
photo_header header_of(const pixel_view& pixels)
{
    photo_header header;
    header.width = static_cast<std::uint32_t>(pixels.columns);
    header.height = static_cast<std::uint32_t>(pixels.rows);
    header.bytes_per_pixel = pixels.rgb ? 3 : 1;
    return header;
}

void copy_to_gray(const pixel_view& pixels, dlib::array2d<unsigned char>& gray)
{
    gray.set_size(pixels.rows, pixels.columns);
    for (long r = 0; r < pixels.rows; ++r)
    {
        // Strides are signed bytes, so a picture stored bottom row first works with data at its
        // last row in memory and a negative row_stride.
        const unsigned char* row = pixels.data + r * pixels.row_stride;
        for (long c = 0; c < pixels.columns; ++c)
        {
            const unsigned char* pixel = row + c * pixels.column_stride;
            if (pixels.rgb)
                dlib::assign_pixel(gray[r][c], dlib::rgb_pixel(pixel[0], pixel[pixels.sample_stride],
                                                               pixel[2 * pixels.sample_stride]));
            else
                gray[r][c] = *pixel;
        }
    }
}
} // namespace facefinder
