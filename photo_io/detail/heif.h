#pragma once
// HEIC, HEIF and AVIF photographs, through libheif: the primary image, shown as libheif shows it
// (its cropping, rotation and mirroring applied: the pixels every reader of the file is given).
//
// THREAD SAFETY: plain functions over the caller's bytes; libheif is started once for the process,
// and its contexts are not shared.

#include "photo_io/photo_header.h"

#include <dlib/array2d.h>
#include <dlib/pixel.h>

#include <cstddef>

namespace facefinder::detail
{
// Whether the first bytes name an HEIF file of a kind libheif reads (brands heic, heix, heim,
// heis, hevc, hevx, mif1, msf1, avif, avis).
bool is_heif(const unsigned char* head, std::size_t size);

// Whether an HEIF file's brands make it an AVIF (else a HEIC or HEIF).
bool is_avif(const unsigned char* head, std::size_t size);

// The primary image's size (after its rotation); the file's boxes are read, nothing is decoded.
//   throws: photo_error "damaged HEIC: ..." (or AVIF), "truncated HEIC".
photo_header read_heif_header(const unsigned char* data, std::size_t size);

//   throws: photo_error as read_heif_header, and for what cannot be decoded; std::bad_alloc.
void decode_heif(const unsigned char* data, std::size_t size, dlib::array2d<dlib::rgb_pixel>& image);
} // namespace facefinder::detail
