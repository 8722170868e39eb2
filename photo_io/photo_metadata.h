#pragma once
// What a photograph file carries besides its pixels, as far as a copy of it needs to know: its
// colour profile, its EXIF and XMP blocks, and how it was compressed. A copy made for sharing
// (photo_copy.h) keeps the colour profile, and the rest only when the user asks.
//
// THREAD SAFETY: plain functions over the caller's bytes.

#include "photo_io/photo_header.h"

#include <cstddef>
#include <string>

namespace facefinder
{
struct photo_metadata
{
    std::string icc_profile; // the colour profile as stored; "" for none
    std::string exif;        // the EXIF block from its TIFF header on (no "Exif\0\0"); "" for none
    std::string xmp;         // the XMP packet; "" for none
    int jpeg_quality = 0;  // a JPEG's quality (1 to 100) estimated from its quantisation tables; 0 otherwise
    bool lossless = false; // a WebP stored lossless
};

// The metadata of the photograph in `data`, of `format` (JPEG, PNG and WebP are read; any other
// format gives none).
//   ensures: never throws; what cannot be read is left out.
photo_metadata read_photo_metadata(const unsigned char* data, std::size_t size, photo_format format);

// The JPEG quality (1 to 100, as libjpeg, Pillow and ImageMagick scale the standard tables) whose
// luminance table comes nearest `luminance_table` (64 values in natural order).
int estimate_jpeg_quality(const unsigned short* luminance_table);
} // namespace facefinder
