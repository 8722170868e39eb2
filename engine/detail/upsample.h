#pragma once
// The photograph enlarged for the searches at x2 and x4, on a team.

#include "engine/detector_types.h"

#include <dlib/array2d.h>

namespace facefinder
{
// Exactly dlib::pyramid_up(img): the image enlarged to twice its size less one pixel each way by
// dlib's bilinear grayscale resize, bit for bit, its rows shared among a team of 4 OpenMP threads
// (or made on the calling thread alone when `threads` says so or when called inside a parallel
// region). dlib enlarges on one thread, which over small photographs left the other processors idle
// for a twentieth of a search.
//   ensures: img holds the enlarged image (0x0 when it was empty).
//   throws:  std::bad_alloc when the enlarged image does not fit; img is then unchanged.
void upsample_twice(dlib::array2d<unsigned char>& img, search_threads threads = search_threads::team);
} // namespace facefinder
