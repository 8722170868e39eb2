#pragma once
// Faces cut out of a photograph, each as its own picture (thumbnails, contact pictures, the crops
// a recognition system or a training set needs).
//
// THREAD SAFETY: plain functions over values and the caller's images.

#include <dlib/array2d.h>
#include <dlib/geometry/rectangle.h>
#include <dlib/pixel.h>

namespace facefinder
{
struct crop_settings
{
    double margin = 0.0; // added on every side, as a fraction of the box's width (left, right) and height
    bool square = false; // the shorter side grown to the longer one, about the same centre
};

// Whether `settings` can be used: a finite margin of at least 0.
bool valid_crop_settings(const crop_settings& settings);

// The rectangle cut out for `face` from an image `width` x `height`: the box grown by the margin,
// made square when asked (before clipping), then clipped to the image.
//   requires: valid_crop_settings(settings).
//   ensures:  inside the image; empty when the face is empty or lies outside the image.
dlib::rectangle crop_rectangle(const dlib::rectangle& face, const crop_settings& settings, long width,
                               long height);

// The pixels of `image` in `area`.
//   requires: `area` inside `image`.
//   ensures:  `crop` is area.height() x area.width(), crop[y][x] == image[area.top()+y][area.left()+x].
void crop_pixels(const dlib::array2d<dlib::rgb_pixel>& image, const dlib::rectangle& area,
                 dlib::array2d<dlib::rgb_pixel>& crop);
} // namespace facefinder
