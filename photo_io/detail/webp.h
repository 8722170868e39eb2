#pragma once
// WebP photographs, through libwebp: the header (the size, whether animated; an animation's frames
// counted by the demuxer) and the first frame of an animation as shown. Still ones are decoded as
// dlib's load_image decodes them.
//
// THREAD SAFETY: plain functions over the caller's bytes.

#include "photo_io/photo_header.h"

#include <dlib/array2d.h>
#include <dlib/pixel.h>

#include <cstddef>

namespace facefinder
{
// The header of a WebP: the size libwebp reads from its first bytes; for an animation, the canvas,
// its frames counted by the demuxer over the whole file.
//   throws: photo_error "truncated WebP" (the bytes end before the header does, or before the
//           RIFF size says), "damaged WebP: the header gives no size" or "damaged WebP: its
//           animation cannot be read".
photo_header read_webp_header(const unsigned char* data, std::size_t size);

// The size and whether animated, from the first bytes of a WebP that may go on beyond them.
//   ensures: a header of format none when the bytes do not give the size. Never throws.
photo_header read_webp_declared_size(const unsigned char* head, std::size_t size);

// The frames of an animated WebP; 0 when the demuxer cannot read it.
unsigned webp_frame_count(const unsigned char* data, std::size_t size);

// The first frame drawn on the animation's canvas (transparent parts black).
//   throws: photo_error "damaged WebP: ..."; std::bad_alloc.
void decode_first_webp_frame(const unsigned char* data, std::size_t size,
                             dlib::array2d<dlib::rgb_pixel>& image);
} // namespace facefinder
