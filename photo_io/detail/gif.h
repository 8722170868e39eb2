#pragma once
// GIF photographs, through giflib, which alone walks their blocks: the header (the canvas, the
// images counted) and the first image only (of an animation, its first frame), drawn where it lies
// on a canvas of the size the header gives, the rest of the canvas in the background colour.
//
// THREAD SAFETY: plain functions over the caller's bytes.

#include "photo_io/photo_header.h"

#include <dlib/array2d.h>
#include <dlib/pixel.h>

#include <cstddef>

namespace facefinder
{
// The header of a GIF, its blocks walked to the trailer (image data passed over undecoded): the
// canvas is the logical screen, grown to hold the first image where it lies beyond it; frames
// counts the images.
//   throws: photo_error "truncated GIF", "damaged GIF: an unknown block", "damaged GIF: no image"
//           or "damaged GIF: REASON" (giflib's reason).
photo_header read_gif_header(const unsigned char* data, std::size_t size);

// The canvas from the first bytes of a GIF that may go on beyond them: the blocks walked only to
// the first image's descriptor (frames not counted).
//   throws: photo_error as read_gif_header when the bytes end before it.
photo_header read_gif_declared_size(const unsigned char* head, std::size_t size);

//   requires: canvas_width, canvas_height as read_photo_header gives them for these bytes.
//   throws:   photo_error "damaged GIF: ..." or "truncated GIF"; std::bad_alloc.
void decode_gif(const unsigned char* data, std::size_t size, long canvas_width, long canvas_height,
                dlib::array2d<dlib::rgb_pixel>& image);
} // namespace facefinder
