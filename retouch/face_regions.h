#pragma once
// The region of a photograph that hides a face: larger than the face box, since a detector's box
// runs from the eyebrows to the mouth and leaves hair, ears and chin out.
//
// The default size was measured on the 43 faces with landmarks of dlib's example photographs
// (examples/faces/*_with_face_landmarks.xml): the jaw line with the ears (10% of the jaw's width
// beyond it on each side), the chin, and the hairline (half the brow-to-chin height above the
// brows). A region 1.7 times the box's width and height, its centre 0.15 box heights above the
// box's, covers all of those points on 42 of the 43 faces, as a box or as an ellipse (1.6: 37 and
// 33; 1.8: 43 and 43).
//
// THREAD SAFETY: plain functions over values.

#include <dlib/geometry/rectangle.h>

namespace facefinder
{
enum class region_shape
{
    box,
    ellipse, // the ellipse inscribed in the region's rectangle
};

// The region's width and height as multiples of the face box's, by default.
constexpr double default_region_size = 1.7;

// The rectangle of the region hiding `face`: `size` times its width and height, centred 0.15 box
// heights above the box's centre. Not clipped to any photograph.
//   requires: size > 0.
//   ensures:  empty when `face` is empty.
dlib::rectangle hiding_region(const dlib::rectangle& face, double size);

// Whether the pixel (x, y) is inside the region of `shape` drawn in `region`.
bool region_contains(const dlib::rectangle& region, region_shape shape, long x, long y);
} // namespace facefinder
