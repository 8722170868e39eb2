#pragma once
// A photograph seen upright: phone cameras store the sensor's pixels as they come and write in the
// EXIF Orientation tag (1 to 8) how to turn them. A person, and the detectors, need the upright
// view; dlib's load_image, imglab and load_image_dataset see the pixels as stored, so the faces
// found upright are reported in the stored pixels' coordinates, which is where those tools will
// look for them.
//
// Orientation codes, as the upright view is made from the stored pixels:
//   1 as stored            2 mirrored left-right        3 turned 180 degrees
//   4 mirrored top-bottom  5 mirrored along the main diagonal (transposed)
//   6 turned 90 degrees clockwise   7 mirrored along the other diagonal
//   8 turned 90 degrees anticlockwise
// 5 to 8 swap width and height.
//
// THREAD SAFETY: plain functions over the caller's images and values.

#include <dlib/array2d.h>
#include <dlib/geometry/rectangle.h>
#include <dlib/pixel.h>

namespace facefinder
{
// Whether `orientation` stores the picture on its side (5 to 8): its upright view swaps width and
// height.
bool is_sideways(unsigned orientation);

// Turns `image`, as stored, into its upright view.
//   requires: 1 <= orientation <= 8
void turn_upright(dlib::array2d<unsigned char>& image, unsigned orientation);
void turn_upright(dlib::array2d<dlib::rgb_pixel>& image, unsigned orientation);

// The stored-pixel rectangle of `upright_box`, a rectangle of the upright view of an image whose
// upright view is `upright_width` x `upright_height`.
//   requires: 1 <= orientation <= 8
//   ensures:  covers exactly the stored pixels of the upright box's pixels (the same rectangle
//             when orientation is 1); an empty rectangle stays empty.
dlib::rectangle stored_rectangle(const dlib::rectangle& upright_box, unsigned orientation, long upright_width,
                                 long upright_height);

// The rectangle of the upright view that shows `stored_box`, a rectangle of the stored pixels of an
// image that is `stored_width` x `stored_height` as stored: the inverse of stored_rectangle.
//   requires: 1 <= orientation <= 8
//   ensures:  stored_rectangle(upright_rectangle(box, orientation, w, h), orientation, upright width,
//             upright height) == box; an empty rectangle stays empty.
dlib::rectangle upright_rectangle(const dlib::rectangle& stored_box, unsigned orientation, long stored_width,
                                  long stored_height);
} // namespace facefinder
