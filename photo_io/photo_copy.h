#pragma once
// A photograph's pixels encoded for a copy that is shared (faces hidden, faces cropped): JPEG, PNG
// or WebP, of pixels turned upright, so a copy carries no orientation to apply. By default it keeps
// only what the picture needs: its size and its colour profile. Kept metadata (the user's choice)
// leaves out what could show the original: the EXIF thumbnail (IFD1) and the XMP thumbnails and
// previews.
//
// THREAD SAFETY: plain functions over the caller's values.

#include "photo_io/photo_metadata.h"

#include <dlib/array2d.h>
#include <dlib/pixel.h>

#include <string>

namespace facefinder
{
enum class copy_format
{
    jpeg,
    png,
    webp,
};

// The JPEG or lossy WebP quality of a copy when the user gives none and the original tells none.
constexpr int default_copy_quality = 90;

struct copy_encoding
{
    copy_format format = copy_format::png;
    int quality = 0;            // 1 to 100; 0 = the original's (estimated) or default_copy_quality
    bool keep_metadata = false; // EXIF (thumbnail out, orientation upright) and XMP (previews out) kept
};

// `image` (upright) encoded as `encoding` says, with `original`'s colour profile, and its EXIF and
// XMP when kept.
//   ensures: the whole file's bytes. A WebP copy of a lossless WebP is lossless.
//   throws:  std::runtime_error when the encoder fails; std::bad_alloc.
std::string encode_copy(const dlib::array2d<dlib::rgb_pixel>& image, const photo_metadata& original,
                        const copy_encoding& encoding);

// `exif` (as photo_metadata holds it) without its thumbnail (IFD1 and its image) and with the
// orientation upright (1): what a copy turned upright may keep.
//   ensures: "" when `exif` cannot be read.
std::string exif_without_thumbnail(const std::string& exif);

// `xmp` without its thumbnails and previews (xmp:Thumbnails, and GImage:Data of Google's
// portrait pictures), as elements or attributes.
std::string xmp_without_previews(std::string xmp);
} // namespace facefinder
