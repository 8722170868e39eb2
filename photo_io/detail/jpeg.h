#pragma once
// JPEG photographs, through libjpeg: grey, YCbCr and RGB files decoded as dlib's load_image
// decodes them (the same library with its default settings, so the same pixels), and the four
// colour components of print work, CMYK and YCCK (which libjpeg turns into CMYK), brought to RGB:
// as inverted CMYK (255 = no ink, as Photoshop writes it) when the file carries Adobe's marker,
// as plain CMYK (0 = no ink) when it does not.
//
// THREAD SAFETY: plain functions over the caller's bytes.

#include <dlib/array2d.h>
#include <dlib/pixel.h>

#include <cstddef>

namespace facefinder
{
// The pixels of a JPEG as stored, top row first; a grey picture is made from the colours as
// dlib's assign_pixel makes one.
//   ensures: every pixel of `image` is written, or an exception leaves the call.
//   throws:  photo_error "unsupported JPEG: ..." for components other than 1, 3 and 4;
//            photo_error "truncated JPEG (...)" for coded data that ends before the picture is
//            complete (a cut file with its end marker put back), "damaged JPEG: its compressed
//            data is corrupt" and "damaged JPEG: more than 100 scans" (each scan costs a pass over
//            the picture); dlib::image_load_error for data libjpeg cannot decode (its message);
//            std::bad_alloc.
//   ensures: nothing is written to standard error: libjpeg's warnings either refuse the file
//            (above) or leave every pixel as the file codes it and go unsaid.
void decode_jpeg(const unsigned char* data, std::size_t size, dlib::array2d<dlib::rgb_pixel>& image);
void decode_jpeg(const unsigned char* data, std::size_t size, dlib::array2d<unsigned char>& image);
} // namespace facefinder
