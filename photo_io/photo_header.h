#pragma once
// What a search needs to know about a photograph before decoding it: whether it is a photograph
// the decoders read (by its content, whatever its name), how large the decoded picture will be,
// whether it is complete (libjpeg only warns about a cut-off file and decodes grey into the gap),
// and which way up it was taken. Everything here reads bytes already in memory, except
// sniff_photo_file, which reads the first few bytes of a file to tell photographs from other files.
//
// THREAD SAFETY: plain functions over the caller's bytes; safe from any number of threads.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace facefinder
{
enum class photo_format
{
    none, // none of the formats below
    jpeg,
    png,
    bmp,
    gif,
    webp
};

struct photo_header
{
    photo_format format = photo_format::none;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned bytes_per_pixel = 0; // of the decoder's full-colour buffer (samples x bytes per sample)
};

// A photograph whose structure shows it cannot be searched; the message says why.
class photo_error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The format named by the first bytes of a photograph.
//   ensures: photo_format::none for too few bytes or another kind of file; never throws.
photo_format sniff_photo_format(const unsigned char* data, std::size_t size);

// The format named by the first bytes of the file `path`.
//   ensures: photo_format::none for a short, unreadable or other file; never throws.
photo_format sniff_photo_file(const std::string& path);

// Reads the header of the photograph in `data`; walks a JPEG's markers to the end-of-image marker
// and a GIF's blocks to its trailer.
//   ensures: format, width, height (> 0) and bytes_per_pixel as the file declares them (the
//            stored size, before any turn of its orientation).
//   throws:  photo_error "not a JPEG, PNG, BMP, GIF or WebP file", "truncated JPEG (...)",
//            "truncated GIF", "truncated WebP", "damaged ...: ..." for data that cannot be what
//            it claims, "animated GIF (N images): ..." and "animated WebP: ..." for what the
//            decoders do not read.
photo_header read_photo_header(const unsigned char* data, std::size_t size);

// The EXIF orientation of a JPEG (the tag phone cameras write instead of turning the pixels):
// 1 = stored upright, 2 = mirrored, 3 = turned 180 degrees, 4 = mirrored top to bottom,
// 5 to 8 = stored on its side (see orientation.h), read with libexif.
//   ensures: 1 to 8; 1 for a photograph without EXIF, with a damaged EXIF block or an orientation
//            out of range, and for any other format: such a photograph is taken as stored.
//            Never throws.
unsigned read_exif_orientation(const unsigned char* data, std::size_t size);
} // namespace facefinder
