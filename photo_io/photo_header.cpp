/*
 * Recognises a photograph by its leading bytes and hands it to its format's own reader.
 * sniff_photo_format makes that choice for the three reading functions, so they agree on what a
 * file is. They differ in how they fail: read_photo_header throws, read_declared_size turns a
 * photo_error or an early end into an empty header, and read_exif_orientation falls back to "as
 * stored". Nothing is kept between calls.
 */
#include "photo_io/photo_header.h"

#include "photo_io/detail/bmp.h"
#include "photo_io/detail/byte_reader.h"
#include "photo_io/detail/gif.h"
#include "photo_io/detail/heif.h"
#include "photo_io/detail/jpeg.h"
#include "photo_io/detail/png.h"
#include "photo_io/detail/tiff.h"
#include "photo_io/detail/webp.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace facefinder
{
namespace
{
constexpr std::array<unsigned char, 8> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<unsigned char, 3> jpeg_signature = {0xFF, 0xD8, 0xFF};
constexpr std::array<unsigned char, 2> bmp_signature = {'B', 'M'};
constexpr std::array<unsigned char, 6> gif87_signature = {'G', 'I', 'F', '8', '7', 'a'};
constexpr std::array<unsigned char, 6> gif89_signature = {'G', 'I', 'F', '8', '9', 'a'};
// RIFF is a container shared with other kinds of file, such as WAV sound, so this signature alone
// does not make a WebP.
constexpr std::array<unsigned char, 4> riff_signature = {'R', 'I', 'F', 'F'};
constexpr std::array<unsigned char, 4> webp_signature = {'W', 'E', 'B', 'P'}; // at offset 8

// The length is tested before memcmp runs, so a head shorter than the signature gives false and
// nothing past its end is read.
template <size_t n>
bool starts_with(const unsigned char* head, size_t length, const std::array<unsigned char, n>& signature)
{
    return length >= n && std::memcmp(head, signature.data(), n) == 0;
}
} // namespace

std::uint64_t decoded_pixels(const photo_header& header)
{
    // One factor is widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits. A
    // coded_pixels of 0 leaves the product standing.
    return std::max<std::uint64_t>(std::uint64_t(header.width) * header.height, header.coded_pixels);
}

const char* const not_a_photograph = "not a JPEG, PNG, BMP, GIF, WebP, HEIC, AVIF or TIFF file";

photo_format sniff_photo_format(const unsigned char* head, std::size_t length)
{
    if (starts_with(head, length, png_signature))
        return photo_format::png;
    if (starts_with(head, length, jpeg_signature))
        return photo_format::jpeg;
    if (starts_with(head, length, bmp_signature))
        return photo_format::bmp;
    if (starts_with(head, length, gif87_signature) || starts_with(head, length, gif89_signature))
        return photo_format::gif;
    // The form type fills bytes 8 to 11, hence at least 12 bytes; bytes 4 to 7 hold the RIFF size,
    // which is not checked.
    if (starts_with(head, length, riff_signature) && length >= 12 &&
        std::memcmp(head + 8, webp_signature.data(), 4) == 0)
        return photo_format::webp;
    // The HEIF test comes first and covers both formats; is_avif only decides which of the two is
    // named.
    if (is_heif(head, length))
        return is_avif(head, length) ? photo_format::avif : photo_format::heic;
    if (is_tiff(head, length))
        return photo_format::tiff;
    return photo_format::none;
}

// Each reader gets the whole buffer, and what it throws passes through to the caller.
photo_header read_photo_header(const unsigned char* data, std::size_t size)
{
    switch (sniff_photo_format(data, size))
    {
    case photo_format::jpeg:
        return read_jpeg_header(data, size);
    case photo_format::png:
        return read_png_header(data, size);
    case photo_format::gif:
        return read_gif_header(data, size);
    case photo_format::webp:
        return read_webp_header(data, size);
    case photo_format::bmp:
        return read_bmp_header(data, size);
    case photo_format::heic:
    case photo_format::avif:
        return read_heif_header(data, size);
    case photo_format::tiff:
        return read_tiff_header(data, size);
    case photo_format::none:
        break;
    }
    throw photo_error(not_a_photograph);
}

photo_header read_declared_size(const unsigned char* head, std::size_t size)
{
    photo_header header;
    try
    {
        switch (sniff_photo_format(head, size))
        {
        case photo_format::jpeg:
            header = read_jpeg_declared_size(head, size);
            break;
        case photo_format::png:
            // PNG and HEIF go through the same reader as in read_photo_header; the other formats
            // here have one of their own for a head that may be cut off.
            header = read_png_header(head, size);
            break;
        case photo_format::gif:
            header = read_gif_declared_size(head, size);
            break;
        case photo_format::webp:
            header = read_webp_declared_size(head, size);
            break;
        case photo_format::bmp:
            header = read_bmp_declared_size(head, size);
            break;
        case photo_format::heic:
        case photo_format::avif:
            header = read_heif_header(head, size);
            break;
        case photo_format::tiff: // its directory may lie anywhere in the file
        case photo_format::none:
            break;
        }
    }
    catch (const end_of_file&)
    {
        // A fresh header is returned, so its format none tells the caller that no size was found.
        return photo_header{};
    }
    catch (const photo_error&)
    {
        return photo_header{};
    }
    // This also catches TIFF and unknown data, whose header was never filled and still has width
    // 0.
    if (header.width == 0 || header.height == 0)
        return photo_header{};
    return header;
}

unsigned read_exif_orientation(const unsigned char* data, std::size_t size)
{
    constexpr unsigned as_stored = 1;
    switch (sniff_photo_format(data, size))
    {
    case photo_format::jpeg:
        return read_jpeg_orientation(data, size);
    case photo_format::tiff:
        return read_tiff_orientation(data, size);
    default:
        return as_stored;
    }
}
} // namespace facefinder
