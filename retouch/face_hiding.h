#pragma once
// Faces hidden in a photograph's pixels before it is shared: blurred, pixelated or covered with a
// solid colour, over a region larger than each face box (face_regions.h). The strength is relative
// to the face, so a small face is hidden as well as a large one: the blur's radius and the blocks'
// side are fractions of the face box's width.
//
// Every pixel outside the faces' regions is left as it was. Overlapping regions are hidden one
// after the other, in the order of the faces.
//
// Memory: a blur or pixelation works on one region at a time, with two buffers of the region's
// size (clipped to the image, grown by the blur's reach); nothing of the photograph's size.
//
// THREAD SAFETY: plain functions over the caller's image and values.

#include "retouch/face_regions.h"

#include <dlib/array2d.h>
#include <dlib/pixel.h>

#include <vector>

namespace facefinder
{
enum class hiding_style
{
    blur,     // a Gaussian-like blur (three box blurs), its radius strength x the box's width
    pixelate, // blocks strength x the box's width on a side, each its pixels' mean colour
    cover,    // the fill colour
};

// The fraction of a face box's width that a blur's radius and a block's side are, by default.
// A radius of 0.15 leaves no eye, nose or mouth to see on a face of any size; blocks of 0.15 leave
// about eleven across the region of default size.
constexpr double default_hiding_strength = 0.15;

struct hiding_settings
{
    hiding_style style = hiding_style::blur;
    region_shape shape = region_shape::ellipse;
    double size = default_region_size;         // the region's size as a multiple of the box's
    double strength = default_hiding_strength; // blur radius or block side per box width
    dlib::rgb_pixel fill = dlib::rgb_pixel(0, 0, 0);
};

// Whether `settings` can be used: size and strength finite and above 0, strength at most 1.
bool valid_hiding_settings(const hiding_settings& settings);

// The blur radius or block side, in pixels, for a face box `face_width` pixels wide: at least 2.
long hiding_step_pixels(long face_width, double strength);

// Hides every face of `faces` (rectangles of `image`'s pixels; they may reach beyond it) in
// `image` as `settings` say.
//   requires: valid_hiding_settings(settings).
//   ensures:  the pixels of each face's region (hiding_region, region_contains, clipped to the
//             image) are hidden; every other pixel is unchanged.
//   throws:   std::bad_alloc; the image is then partly hidden.
void hide_faces(dlib::array2d<dlib::rgb_pixel>& image, const std::vector<dlib::rectangle>& faces,
                const hiding_settings& settings);
} // namespace facefinder
