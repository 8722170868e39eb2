#pragma once
// TIFF photographs, through libtiff: the first page; 8 or 16 bits a sample; grey, RGB, palette,
// CMYK and YCbCr; any compression libtiff reads. The pixels are given as stored, and the
// Orientation tag (the values of EXIF's) says how to turn them upright.
//
// THREAD SAFETY: plain functions over the caller's bytes; libtiff's messages are caught per file,
// never printed.

#include "photo_io/photo_header.h"

#include <dlib/array2d.h>
#include <dlib/pixel.h>

#include <cstddef>

namespace facefinder
{
bool is_tiff(const unsigned char* head, std::size_t size);

// The first page's size, from its directory; nothing is decoded.
//   throws: photo_error "damaged TIFF: ...".
photo_header read_tiff_header(const unsigned char* data, std::size_t size);

// The first page's Orientation tag: 1 to 8 (1 when absent or out of range); never throws.
unsigned read_tiff_orientation(const unsigned char* data, std::size_t size);

// The first page's pixels as stored, top row first.
//   throws: photo_error "damaged TIFF: ..."; std::bad_alloc.
void decode_tiff(const unsigned char* data, std::size_t size, dlib::array2d<dlib::rgb_pixel>& image);
} // namespace facefinder
