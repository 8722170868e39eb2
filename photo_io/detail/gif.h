#pragma once
// GIF photographs, through giflib: the first image only (of an animation, its first frame), drawn
// where it lies on a canvas of the size photo_header gives, the rest of the canvas in the
// background colour.
//
// THREAD SAFETY: plain functions over the caller's bytes.

#include <dlib/array2d.h>
#include <dlib/pixel.h>

#include <cstddef>

namespace facefinder
{
//   requires: canvas_width, canvas_height as read_photo_header gives them for these bytes.
//   throws:   photo_error "damaged GIF: ..." or "truncated GIF"; std::bad_alloc.
void decode_gif(const unsigned char* data, std::size_t size, long canvas_width, long canvas_height,
                dlib::array2d<dlib::rgb_pixel>& image);
} // namespace facefinder
