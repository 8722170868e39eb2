#pragma once
// What a search needs to know about a photograph before decoding it: whether it is a photograph
// the decoders read (by its content, whatever its name), how large the decoded picture will be,
// whether it is complete (libjpeg only warns about a cut-off file and decodes grey into the gap),
// and which way up it was taken. Everything here reads bytes already in memory (photo_file.h
// reads them from a file).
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
    webp,
    heic, // HEIC and HEIF
    avif,
    tiff,
};

struct photo_header
{
    photo_format format = photo_format::none;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned bytes_per_pixel = 0; // of the decoder's full-colour buffers (samples x bytes per sample)
    unsigned frames = 1;          // images in an animated GIF or WebP; only the first is searched
    bool animated = false;        // an animated GIF or WebP (even of one frame)
    // The pixels its decoder makes when they are more than width x height (a HEIF image is
    // decoded whole before its crop is taken); 0 when they are width x height.
    std::uint64_t coded_pixels = 0;
};

// The pixels decoding the photograph makes: width x height, or its coded_pixels when more.
std::uint64_t decoded_pixels(const photo_header& header);

// A photograph whose structure shows it cannot be searched; the message says why.
class photo_error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What read_photo_header says of a file in none of the formats.
extern const char* const not_a_photograph;

// The format named by the first bytes of a photograph.
//   ensures: photo_format::none for too few bytes or another kind of file; never throws.
photo_format sniff_photo_format(const unsigned char* data, std::size_t size);

// Reads the header of the photograph in `data`; walks a JPEG's markers to the end-of-image marker
// and a GIF's blocks to its trailer; reads the structure of a HEIF or TIFF file (libheif, libtiff)
// but decodes nothing.
//   ensures: format, width, height (> 0), bytes_per_pixel and frames as the file declares them
//            (the stored size, before any turn of its EXIF or TIFF orientation; a HEIF image's
//            size as shown, its rotation applied; a GIF's or an animated WebP's canvas).
//   throws:  photo_error `not_a_photograph`, "truncated JPEG (...)", "truncated GIF", "truncated
//            BMP", "truncated WebP", "truncated HEIC", "damaged ...: ..." and "unsupported ...:
//            ..." for data that cannot be what it claims.
photo_header read_photo_header(const unsigned char* data, std::size_t size);

// The format and size declared by the first `size` bytes of a photograph that may go on beyond
// them: how far a JPEG's markers, a GIF's blocks or an HEIF's boxes lead to the first image's size.
//   ensures: format, width and height (> 0) as read_photo_header would give them (frames and
//            bytes_per_pixel not read; animated for a WebP); a header of format none when these
//            bytes do not give them, and for TIFF (whose directory may lie anywhere). Never throws.
photo_header read_declared_size(const unsigned char* head, std::size_t size);

// The EXIF orientation of a JPEG (the tag phone cameras write instead of turning the pixels; read
// with libexif) or the Orientation tag of a TIFF (the same values): 1 = stored upright, 2 =
// mirrored, 3 = turned 180 degrees, 4 = mirrored top to bottom, 5 to 8 = stored on its side (see
// orientation.h).
//   ensures: 1 to 8; 1 for a photograph without the tag, with a damaged EXIF block or an
//            orientation out of range, and for any other format (a HEIF image is shown as libheif
//            turns it): such a photograph is taken as stored. Never throws.
unsigned read_exif_orientation(const unsigned char* data, std::size_t size);
} // namespace facefinder
