#pragma once
// PNG photographs, through libpng, to the pixels dlib's load_png gives (grey, grey and alpha, RGB,
// RGBA and palette; 1 to 16 bits; interlaced; tRNS), without paying for what the search does not
// use: the ancillary chunks (text, compressed or not, ICC profiles, EXIF...) are passed over
// unread, their data never inflated; tRNS, which makes pixels transparent, is kept.
//
// THREAD SAFETY: plain functions over the caller's bytes; libpng's messages are caught per file,
// never printed.

#include "photo_io/photo_header.h"

#include <dlib/array2d.h>
#include <dlib/pixel.h>

#include <cstddef>

namespace facefinder
{
// The header of a PNG: its size and the bytes a pixel takes in the decoder, from the image header
// (IHDR), which may be all the bytes there are.
//   throws: photo_error "truncated PNG (the data ends inside the image header)" or "damaged PNG:
//           ..." for a first chunk that is not IHDR or gives no size.
photo_header read_png_header(const unsigned char* data, std::size_t size);

// The pixels of a PNG, top row first, as dlib::load_png(image, data, size) sets them.
//   requires: data holds a PNG signature and image header (read_photo_header took it).
//   throws:   photo_error "truncated PNG" (the data ends before the image does) or "damaged PNG:
//             REASON" (libpng's reason, such as "IDAT: CRC error"); std::bad_alloc.
void decode_png(const unsigned char* data, std::size_t size, dlib::array2d<dlib::rgb_pixel>& image);
void decode_png(const unsigned char* data, std::size_t size, dlib::array2d<unsigned char>& image);
} // namespace facefinder
