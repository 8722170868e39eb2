#pragma once
// JPEG photographs: their header and EXIF orientation (jpeg_header.cpp), and their pixels through
// libjpeg (jpeg.cpp): grey, YCbCr and RGB files decoded as dlib's load_image
// decodes them (the same library with its default settings, so the same pixels), and the four
// colour components of print work, CMYK and YCCK (which libjpeg turns into CMYK), brought to RGB:
// as inverted CMYK (255 = no ink, as Photoshop writes it) when the file carries Adobe's marker,
// as plain CMYK (0 = no ink) when it does not.
//
// THREAD SAFETY: plain functions over the caller's bytes.

#include "photo_io/photo_header.h"

#include <dlib/array2d.h>
#include <dlib/pixel.h>

#include <cstddef>

namespace facefinder
{
// The header of a JPEG, its markers walked to the end-of-image marker: libjpeg only warns about a
// cut-off file and decodes grey into the gap, so a file without its end is refused here.
//   throws: photo_error "truncated JPEG (the data ends before the end-of-image marker)",
//           "damaged JPEG: ..." or "unsupported JPEG: ..." (components other than 1, 3 and 4).
photo_header read_jpeg_header(const unsigned char* data, std::size_t size);

// The size in the first frame header, from the first bytes of a JPEG that may go on beyond them.
//   throws: end_of_file when the bytes end before the frame header; photo_error as read_jpeg_header.
photo_header read_jpeg_declared_size(const unsigned char* head, std::size_t size);

// The EXIF orientation of a JPEG (read with libexif): 1 to 8; 1 without the tag, with a damaged
// EXIF block (directories that loop or overlap included) or an orientation out of range. Never
// throws.
unsigned read_jpeg_orientation(const unsigned char* data, std::size_t size);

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
