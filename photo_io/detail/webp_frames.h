#pragma once
// Animated WebP, through libwebp's demuxer: how many frames, and the first one as shown.
//
// THREAD SAFETY: plain functions over the caller's bytes.

#include <dlib/array2d.h>
#include <dlib/pixel.h>

#include <cstddef>

namespace facefinder
{
// The frames of an animated WebP; 0 when the demuxer cannot read it.
unsigned webp_frame_count(const unsigned char* data, std::size_t size);

// The first frame drawn on the animation's canvas (transparent parts black).
//   throws: photo_error "damaged WebP: ..."; std::bad_alloc.
void decode_first_webp_frame(const unsigned char* data, std::size_t size, dlib::array2d<dlib::rgb_pixel>& image);
} // namespace facefinder
