#pragma once
// BMP files as Windows and today's editors write them: core, V3, V4 and V5 headers; 1, 4, 8, 16,
// 24 and 32 bits a pixel; palettes, bit fields and RLE8/RLE4; rows bottom-up or top-down; rows
// padded to four bytes as the format says, whatever follows the pixels.
//
// THREAD SAFETY: plain functions over the caller's bytes.

#include "photo_io/photo_header.h"

#include <dlib/array2d.h>
#include <dlib/pixel.h>

#include <cstddef>

namespace facefinder
{
// The header of a BMP, its pixels checked to be in the file.
//   throws: photo_error "damaged BMP: ...", "unsupported BMP: ..." or "truncated BMP".
photo_header read_bmp_header(const unsigned char* data, std::size_t size);

// The size in the info header, from the first bytes of a BMP that may go on beyond them.
//   throws: end_of_file when the bytes end before it.
photo_header read_bmp_declared_size(const unsigned char* head, std::size_t size);

// The pixels of a BMP as stored, top row first.
//   throws: as read_bmp_header; std::bad_alloc.
void decode_bmp(const unsigned char* data, std::size_t size, dlib::array2d<dlib::rgb_pixel>& image);
} // namespace facefinder
