#include "photo_io/detail/byte_reader.h"
#include "photo_io/detail/jpeg.h"

#include <cstdint>
#include <libexif/exif-data.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace facefinder
{
namespace
{
constexpr unsigned marker_eoi = 0xD9;
constexpr unsigned marker_sos = 0xDA;
constexpr unsigned marker_app1 = 0xE1;
constexpr unsigned marker_tem = 0x01; // the one marker without a length field
constexpr unsigned start_of_image_bytes = 2;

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

// How far a header is read: to the end-of-image marker, or only to the frame header.
enum class header_extent
{
    whole,
    size_only,
};

photo_header read_jpeg(byte_reader& in, header_extent extent)
{
    in.skip(start_of_image_bytes);
    photo_header header;
    header.format = photo_format::jpeg;
    bool have_frame = false;
    for (unsigned marker = next_marker(in); marker != marker_eoi; marker = next_marker(in))
    {
        if (marker == marker_tem)
            continue;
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

// The EXIF block of a JPEG: the body of its first APP1 segment that starts "Exif\0\0", before
// the first scan.
//   ensures: "" when there is none.
std::string jpeg_exif_block(byte_reader& in)
{
    static const std::string exif_header("Exif\0\0", 6);
    in.skip(start_of_image_bytes);
    for (unsigned marker = next_marker(in); marker != marker_eoi && marker != marker_sos;
         marker = next_marker(in))
    {
        if (marker == marker_tem)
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

constexpr unsigned as_stored = 1;

unsigned exif_orientation(const std::string& block)
{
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
} // namespace

photo_header read_jpeg_header(const unsigned char* data, std::size_t size)
{
    byte_reader in(data, size);
    try
    {
        return read_jpeg(in, header_extent::whole);
    }
    catch (const end_of_file&)
    {
        throw photo_error("truncated JPEG (the data ends before the end-of-image marker)");
    }
}

photo_header read_jpeg_declared_size(const unsigned char* head, std::size_t size)
{
    byte_reader in(head, size);
    return read_jpeg(in, header_extent::size_only);
}

unsigned read_jpeg_orientation(const unsigned char* data, std::size_t size)
{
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
