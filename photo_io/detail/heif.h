#pragma once
// HEIC, HEIF and AVIF photographs, through libheif: the primary image, shown as libheif shows it
// (its cropping, rotation and mirroring applied: the pixels every reader of the file is given).
//
// THREAD SAFETY: plain functions over the caller's bytes; libheif is started once for the process
// (and the gate put before its HEVC and AV1 decoders then), and its contexts are not shared.

#include "photo_io/photo_header.h"

#include <dlib/array2d.h>
#include <dlib/pixel.h>

#include <cstddef>

namespace facefinder
{
// Whether the first bytes name an HEIF file of a kind libheif reads (brands heic, heix, heim,
// heis, hevc, hevx, mif1, msf1, avif, avis).
bool is_heif(const unsigned char* head, std::size_t size);

// Whether an HEIF file's brands make it an AVIF (else a HEIC or HEIF).
bool is_avif(const unsigned char* head, std::size_t size);

// The primary image's size (after its crop and rotation), and as coded_pixels that of its ispe
// (before the crop: what its decoder makes); the file's boxes are read, nothing is decoded.
//   throws: photo_error "damaged HEIC: ..." (or AVIF), "truncated HEIC".
photo_header read_heif_header(const unsigned char* data, std::size_t size);

// Decodes the primary image, every stream it needs (the image, a grid's tiles, its alpha) first
// checked, before its decoder allocates anything, to code no more than the image's ispe in each
// direction (coded_size.h reads what a stream codes), and a grid's canvas held by libheif to the
// ispe's longer side. Tiles are decoded one at a time, on the calling thread.
//   throws: photo_error as read_heif_header; "damaged HEIC: its stream codes WxH pixels, more than
//           the WxH its header gives", "damaged HEIC: it decodes to more pixels than ..." (libheif's
//           own check); for what cannot be decoded; std::bad_alloc.
void decode_heif(const unsigned char* data, std::size_t size, dlib::array2d<dlib::rgb_pixel>& image);
} // namespace facefinder
