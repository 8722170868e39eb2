#include "photo_io/photo_header.h"

#include "photo_io/detail/bmp.h"
#include "photo_io/detail/heif.h"
#include "photo_io/detail/tiff.h"
#include "photo_io/detail/webp_frames.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <libexif/exif-data.h>
#include <memory>
#include <utility>
#include <vector>
#include <webp/decode.h>

namespace facefinder
{
namespace
{
constexpr std::array<unsigned char, 8> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<unsigned char, 3> jpeg_signature = {0xFF, 0xD8, 0xFF};
constexpr std::array<unsigned char, 2> bmp_signature = {'B', 'M'};
constexpr std::array<unsigned char, 6> gif87_signature = {'G', 'I', 'F', '8', '7', 'a'};
constexpr std::array<unsigned char, 6> gif89_signature = {'G', 'I', 'F', '8', '9', 'a'};
constexpr std::array<unsigned char, 4> riff_signature = {'R', 'I', 'F', 'F'};
constexpr std::array<unsigned char, 4> webp_signature = {'W', 'E', 'B', 'P'}; // at offset 8

// Reaching the end of the file while the structure still expects bytes.
struct end_of_file
{
};

// The bytes of a photograph read as its structure asks for them.
class byte_reader
{
public:
    byte_reader(const unsigned char* data, std::size_t size) : data(data), size(size) {}

    unsigned byte()
    {
        if (pos == size)
            throw end_of_file{};
        return data[pos++];
    }

    unsigned big_endian(int count)
    {
        unsigned value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 8) | byte();
        return value;
    }

    std::uint32_t little_endian(int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return value;
    }

    // Up to `count` bytes, fewer at the end of the data.
    std::string some(std::size_t count)
    {
        const std::size_t taken = std::min(count, size - pos);
        std::string bytes(reinterpret_cast<const char*>(data + pos), taken);
        pos += taken;
        return bytes;
    }

    std::string exactly(std::size_t count)
    {
        if (count > size - pos)
            throw end_of_file{};
        return some(count);
    }

    std::size_t total_size() const { return size; }

    void skip(unsigned long count)
    {
        if (count > size - pos)
            throw end_of_file{};
        pos += count;
    }

private:
    const unsigned char* data;
    std::size_t size;
    std::size_t pos = 0;
};

constexpr unsigned marker_eoi = 0xD9;
constexpr unsigned marker_sos = 0xDA;
constexpr unsigned marker_app1 = 0xE1;

bool is_restart_marker(unsigned marker)
{
    return marker >= 0xD0 && marker <= 0xD7;
}

// Frame headers: SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
bool is_frame_marker(unsigned marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The next marker code. Entropy-coded data, stuffed zero bytes, fill bytes and restart markers are
// passed over, and so are stray bytes between segments, as libjpeg does (with a warning).
unsigned next_marker(byte_reader& in)
{
    for (;;)
    {
        if (in.byte() != 0xFF)
            continue;
        unsigned code = in.byte();
        while (code == 0xFF)
            code = in.byte();
        if (code != 0x00 && !is_restart_marker(code))
            return code;
    }
}

// How far a header is read: to the end of its structure, or only to where it gives the size.
enum class header_extent
{
    whole,
    size_only,
};

photo_header read_jpeg(byte_reader& in, header_extent extent)
{
    in.skip(2); // start-of-image
    photo_header header;
    header.format = photo_format::jpeg;
    bool have_frame = false;
    for (unsigned marker = next_marker(in); marker != marker_eoi; marker = next_marker(in))
    {
        if (marker == 0x01)
            continue; // TEM: no length field
        const unsigned length = in.big_endian(2);
        if (length < 2)
            throw photo_error("damaged JPEG: a segment length below 2");
        unsigned long body = length - 2;
        if (is_frame_marker(marker) && !have_frame)
        {
            if (body < 6)
                throw photo_error("damaged JPEG: frame header too short");
            in.byte(); // sample precision
            header.height = in.big_endian(2);
            header.width = in.big_endian(2);
            header.bytes_per_pixel = in.byte();
            body -= 6;
            have_frame = true;
            if (header.width == 0 || header.height == 0 || header.bytes_per_pixel == 0)
                throw photo_error("unsupported JPEG: the frame header gives no size");
            // Grey, three colours (YCbCr or RGB) and four (CMYK or YCCK): what the decoder makes RGB of.
            if (header.bytes_per_pixel != 1 && header.bytes_per_pixel != 3 && header.bytes_per_pixel != 4)
                throw photo_error("unsupported JPEG: " + std::to_string(header.bytes_per_pixel) +
                                  " colour components");
            if (extent == header_extent::size_only)
                return header;
        }
        // After a start-of-scan header the entropy-coded data follows; next_marker passes over it.
        in.skip(body);
    }
    if (!have_frame)
        throw photo_error("damaged JPEG: no frame header before the end-of-image marker");
    return header;
}

unsigned png_bytes_per_pixel(unsigned bit_depth, unsigned colour_type)
{
    unsigned samples = 4; // palette images are expanded, possibly with transparency
    switch (colour_type)
    {
    case 0:
        samples = 1;
        break; // grey
    case 2:
        samples = 3;
        break; // RGB
    case 4:
        samples = 2;
        break; // grey + alpha
    case 6:
        samples = 4;
        break; // RGBA
    }
    return samples * (bit_depth == 16 ? 2 : 1);
}

photo_header read_png(byte_reader& in)
{
    in.skip(png_signature.size());
    in.skip(4); // chunk length
    const char ihdr[] = "IHDR";
    for (int i = 0; i < 4; ++i)
        if (in.byte() != static_cast<unsigned char>(ihdr[i]))
            throw photo_error("damaged PNG: the first chunk is not the image header");
    photo_header header;
    header.format = photo_format::png;
    header.width = in.big_endian(4);
    header.height = in.big_endian(4);
    const unsigned bit_depth = in.byte();
    const unsigned colour_type = in.byte();
    header.bytes_per_pixel = png_bytes_per_pixel(bit_depth, colour_type);
    if (header.width == 0 || header.height == 0)
        throw photo_error("damaged PNG: the image header gives no size");
    return header;
}

void skip_gif_sub_blocks(byte_reader& in)
{
    for (unsigned length = in.byte(); length != 0; length = in.byte())
        in.skip(length);
}

void skip_gif_colour_table(byte_reader& in, unsigned flags)
{
    if (flags & 0x80)
        in.skip(3ul << ((flags & 7) + 1));
}

// Only the first image is decoded, drawn on a canvas of the logical screen's size (grown to hold
// the image where it lies beyond the screen); the others are counted.
photo_header read_gif(byte_reader& in, header_extent extent)
{
    in.skip(6);
    photo_header header;
    header.format = photo_format::gif;
    header.width = in.little_endian(2);
    header.height = in.little_endian(2);
    const unsigned flags = in.byte();
    in.skip(2);
    skip_gif_colour_table(in, flags);
    unsigned images = 0;
    for (unsigned block = in.byte(); block != 0x3B; block = in.byte()) // up to the trailer
    {
        if (block == 0x21) // extension: label, then data
        {
            in.byte();
            skip_gif_sub_blocks(in);
        }
        else if (block == 0x2C) // image: position, size, flags, colours, code size, data
        {
            const std::uint32_t left = in.little_endian(2), top = in.little_endian(2);
            const std::uint32_t width = in.little_endian(2), height = in.little_endian(2);
            if (images++ == 0)
            {
                header.width = std::max(header.width, left + width);
                header.height = std::max(header.height, top + height);
                if (extent == header_extent::size_only)
                    return header;
            }
            skip_gif_colour_table(in, in.byte());
            in.byte();
            skip_gif_sub_blocks(in);
        }
        else
            throw photo_error("damaged GIF: an unknown block");
    }
    if (header.width == 0 || header.height == 0 || images == 0)
        throw photo_error("damaged GIF: no image");
    header.frames = images;
    header.animated = images > 1;
    header.bytes_per_pixel = 3 + 1; // the canvas, and a row of colour indexes at most as wide
    return header;
}

photo_header read_webp(byte_reader& in, const unsigned char* data_start)
{
    // Enough for every header libwebp reads the size from; the image data follows.
    constexpr std::size_t webp_header_bytes = 4096;
    constexpr long riff_header_bytes = 8;
    const long file_size = static_cast<long>(in.total_size());
    const std::string head = in.some(webp_header_bytes);
    const auto* data = reinterpret_cast<const std::uint8_t*>(head.data());
    const long riff_size =
        static_cast<long>(data[4] | data[5] << 8 | data[6] << 16 | static_cast<std::uint32_t>(data[7]) << 24);
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data, head.size(), &features);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA || riff_size + riff_header_bytes > file_size)
        throw photo_error("truncated WebP");
    if (status != VP8_STATUS_OK || features.width <= 0 || features.height <= 0)
        throw photo_error("damaged WebP: the header gives no size");
    photo_header header;
    header.format = photo_format::webp;
    header.width = static_cast<std::uint32_t>(features.width);
    header.height = static_cast<std::uint32_t>(features.height);
    header.bytes_per_pixel = 4;
    header.animated = features.has_animation;
    if (features.has_animation)
    {
        // The demuxer reads the whole file: its frames counted, the first drawn on the canvas.
        header.frames = webp_frame_count(data_start, static_cast<std::size_t>(file_size));
        if (header.frames == 0)
            throw photo_error("damaged WebP: its animation cannot be read");
        header.bytes_per_pixel = 4 + 4 + 3; // the decoder's canvas and frame, then our copy
    }
    return header;
}

// The EXIF block of a JPEG: the body of its first APP1 segment that starts "Exif\0\0", before
// the first scan.
//   ensures: "" when there is none.
std::string jpeg_exif_block(byte_reader& in)
{
    static const std::string exif_header("Exif\0\0", 6);
    in.skip(2); // start-of-image
    for (unsigned marker = next_marker(in); marker != marker_eoi && marker != marker_sos;
         marker = next_marker(in))
    {
        if (marker == 0x01)
            continue;
        const unsigned length = in.big_endian(2);
        if (length < 2)
            return "";
        if (marker != marker_app1)
        {
            in.skip(length - 2);
            continue;
        }
        std::string body = in.exactly(length - 2);
        if (body.compare(0, exif_header.size(), exif_header) == 0)
            return body;
    }
    return "";
}

// Whether the directories (IFDs) of an EXIF block, as libexif follows them (IFD0, the next one
// after it, and the EXIF, GPS and interoperability directories any of them points to), hold no
// more entries than the block has room for. Directories reached twice (one pointing to itself, say)
// or lying over one another hold more: libexif would load them again and again (4000 pointers of a
// directory to itself cost it 2 s), so such a block is taken as damaged. The walk stops as soon as
// the count is over.
bool exif_directories_fit(const std::string& block)
{
    constexpr std::size_t exif_header_bytes = 6, tiff_header_bytes = 8, entry_bytes = 12;
    constexpr unsigned exif_pointer = 0x8769, gps_pointer = 0x8825, interoperability_pointer = 0xA005;
    if (block.size() < exif_header_bytes + tiff_header_bytes)
        return true; // too short for any directory; libexif says as much
    const auto* tiff = reinterpret_cast<const unsigned char*>(block.data()) + exif_header_bytes;
    const std::size_t size = block.size() - exif_header_bytes;
    const bool big_endian = tiff[0] == 'M';
    const auto number = [&](std::size_t at, int count) -> std::uint32_t
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value |= static_cast<std::uint32_t>(tiff[at + (big_endian ? count - 1 - i : i)]) << (8 * i);
        return value;
    };
    const std::size_t room = size / entry_bytes;
    std::size_t entries = 0;
    std::vector<std::pair<std::uint32_t, bool>> pending = {{number(4, 4), true}}; // offset, is IFD0
    while (!pending.empty())
    {
        const auto [offset, first] = pending.back();
        pending.pop_back();
        if (offset == 0 || std::size_t{offset} + 2 > size)
            continue;
        const std::size_t count = number(offset, 2);
        if ((entries += count) > room)
            return false;
        for (std::size_t i = 0; i < count && offset + 2 + (i + 1) * entry_bytes <= size; ++i)
        {
            const std::size_t at = offset + 2 + i * entry_bytes;
            const unsigned tag = number(at, 2);
            if (tag == exif_pointer || tag == gps_pointer || tag == interoperability_pointer)
                pending.emplace_back(number(at + 8, 4), false);
        }
        const std::size_t next_at = offset + 2 + count * entry_bytes;
        if (first && next_at + 4 <= size)
            pending.emplace_back(number(next_at, 4), false);
    }
    return true;
}

unsigned exif_orientation(const std::string& block)
{
    constexpr unsigned as_stored = 1;
    constexpr unsigned last_orientation = 8;
    if (!exif_directories_fit(block))
        return as_stored;
    std::unique_ptr<ExifData, void (*)(ExifData*)> data(
        exif_data_new_from_data(reinterpret_cast<const unsigned char*>(block.data()),
                                static_cast<unsigned>(block.size())),
        &exif_data_unref);
    if (!data)
        return as_stored;
    ExifEntry* entry = exif_data_get_entry(data.get(), EXIF_TAG_ORIENTATION);
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || !entry->data ||
        entry->size < 2)
        return as_stored;
    const unsigned orientation = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
    return orientation >= 1 && orientation <= last_orientation ? orientation : as_stored;
}

template <size_t n>
bool starts_with(const unsigned char* head, size_t length, const std::array<unsigned char, n>& signature)
{
    return length >= n && std::memcmp(head, signature.data(), n) == 0;
}
} // namespace

std::uint64_t decoded_pixels(const photo_header& header)
{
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
    if (starts_with(head, length, riff_signature) && length >= 12 &&
        std::memcmp(head + 8, webp_signature.data(), 4) == 0)
        return photo_format::webp;
    if (is_heif(head, length))
        return is_avif(head, length) ? photo_format::avif : photo_format::heic;
    if (is_tiff(head, length))
        return photo_format::tiff;
    return photo_format::none;
}

photo_header read_photo_header(const unsigned char* data, std::size_t size)
{
    const photo_format format = sniff_photo_format(data, size);
    byte_reader in(data, size);
    try
    {
        switch (format)
        {
        case photo_format::jpeg:
            return read_jpeg(in, header_extent::whole);
        case photo_format::png:
            return read_png(in);
        case photo_format::gif:
            return read_gif(in, header_extent::whole);
        case photo_format::webp:
            return read_webp(in, data);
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
    }
    catch (const end_of_file&)
    {
        switch (format)
        {
        case photo_format::jpeg:
            throw photo_error("truncated JPEG (the data ends before the end-of-image marker)");
        case photo_format::png:
            throw photo_error("truncated PNG (the data ends inside the image header)");
        case photo_format::gif:
            throw photo_error("truncated GIF");
        default:
            throw photo_error("truncated file: the data ends inside its header");
        }
    }
    throw photo_error(not_a_photograph);
}

photo_header read_declared_size(const unsigned char* head, std::size_t size)
{
    const photo_format format = sniff_photo_format(head, size);
    byte_reader in(head, size);
    photo_header header;
    try
    {
        switch (format)
        {
        case photo_format::jpeg:
            header = read_jpeg(in, header_extent::size_only);
            break;
        case photo_format::png:
            header = read_png(in);
            break;
        case photo_format::gif:
            header = read_gif(in, header_extent::size_only);
            break;
        case photo_format::webp:
        {
            WebPBitstreamFeatures features;
            if (WebPGetFeatures(head, size, &features) == VP8_STATUS_OK && features.width > 0 &&
                features.height > 0)
            {
                header.format = format;
                header.width = static_cast<std::uint32_t>(features.width);
                header.height = static_cast<std::uint32_t>(features.height);
                header.animated = features.has_animation;
            }
            break;
        }
        case photo_format::bmp:
        {
            // The size in the info header, core (12 bytes: 16-bit fields) or later (32-bit; a
            // negative height for rows stored top-down); read_bmp_header checks the rest.
            constexpr std::size_t info_at = 14, core_header_bytes = 12;
            in.skip(info_at);
            const bool core = in.little_endian(4) == core_header_bytes;
            header.format = format;
            header.width = in.little_endian(core ? 2 : 4);
            const std::int32_t height = static_cast<std::int32_t>(in.little_endian(core ? 2 : 4));
            header.height =
                height < 0 ? -static_cast<std::uint32_t>(height) : static_cast<std::uint32_t>(height);
            break;
        }
        case photo_format::heic:
        case photo_format::avif:
            header = read_heif_header(head, size);
            break;
        case photo_format::tiff:
        case photo_format::none:
            break;
        }
    }
    catch (const end_of_file&)
    {
        return photo_header{};
    }
    catch (const photo_error&)
    {
        return photo_header{};
    }
    if (header.width == 0 || header.height == 0)
        return photo_header{};
    return header;
}

unsigned read_exif_orientation(const unsigned char* data, std::size_t size)
{
    constexpr unsigned as_stored = 1;
    const photo_format format = sniff_photo_format(data, size);
    if (format == photo_format::tiff)
        return read_tiff_orientation(data, size);
    if (format != photo_format::jpeg)
        return as_stored;
    try
    {
        byte_reader in(data, size);
        return exif_orientation(jpeg_exif_block(in));
    }
    catch (...)
    {
        // A photograph whose EXIF cannot be read is searched as stored; reading the pixels will
        // say whether it is a photograph at all.
        return as_stored;
    }
}
} // namespace facefinder
