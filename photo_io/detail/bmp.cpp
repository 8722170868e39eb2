/*
 * Turns the bytes of a BMP into its size or its RGB picture. read_bmp_header and decode_bmp both
 * start from read_layout, which checks the headers against the file's length and fills a
 * bmp_layout. For uncompressed pixels decode_row then relies on those checks and indexes the file
 * directly, while decode_run_lengths has to check the length as it goes, because the size of coded
 * data is not known beforehand. read_bmp_declared_size stands apart and reads just the size
 * fields, so it can work on the first bytes of a file.
 */
#include "photo_io/detail/bmp.h"

#include "photo_io/detail/byte_reader.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace facefinder
{
namespace
{
constexpr std::uint32_t file_header_bytes = 14;
constexpr std::uint32_t core_header_bytes = 12;
constexpr std::uint32_t info_header_bytes = 40;

enum compression : std::uint32_t
{
    rgb = 0,
    rle8 = 1,
    rle4 = 2,
    bit_fields = 3,
    alpha_bit_fields = 6,
};

// The caller must have checked that `count` bytes, at most 4, are there. The bytes 36 04 (hex)
// give 0x0436, or 1078.
std::uint32_t little_endian(const unsigned char* at, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return value;
}

// One colour channel of a bit-field pixel, scaled to 8 bits.
struct channel
{
    std::uint32_t mask = 0;
    unsigned shift = 0;
    std::uint32_t largest = 0; // the mask's value shifted down

    // Splits the mask into a shift and a largest value: 0x03E0 gives shift 5 and largest 31. A
    // zero mask must return early, as the loop would find no set bit to stop at; its channel then
    // reads as 0.
    explicit channel(std::uint32_t mask = 0) : mask(mask)
    {
        if (mask == 0)
            return;
        while (!((mask >> shift) & 1))
            ++shift;
        largest = mask >> shift;
    }

    unsigned char of(std::uint32_t pixel) const
    {
        if (largest == 0)
            return 0;
        const std::uint64_t value = (pixel & mask) >> shift;
        // Scales to 0..255, rounding to nearest: 16 out of 31 gives (16 * 255 + 15) / 31 = 132,
        // and 31 gives 255. The 64-bit value keeps the product from overflowing when a mask is
        // wide.
        return static_cast<unsigned char>((value * 255 + largest / 2) / largest);
    }
};

// Everything needed to decode the pixels, read and checked from the headers.
struct bmp_layout
{
    long width = 0;
    long height = 0;
    bool top_down = false;
    unsigned bits = 0;
    // Kept as the raw number so that a value outside the enum reaches the "unsupported" error. A
    // core header has no such field and leaves it at rgb.
    std::uint32_t compression = rgb;
    std::array<channel, 3> channels; // red, green, blue, for 16 and 32 bits
    std::vector<dlib::rgb_pixel> palette;
    // Counted from the start of the file, not from the end of the headers.
    std::uint64_t pixels_at = 0;
    std::uint64_t row_bytes = 0;
};

[[noreturn]] void damaged(const std::string& why)
{
    throw photo_error("damaged BMP: " + why);
}

// Each part is read only after the file is known to be long enough for it, so the order of the
// checks matters: header length, header, masks, palette, pixels. Offsets are added in 64 bits so
// that a huge 32-bit field cannot wrap round and pass a check.
bmp_layout read_layout(const unsigned char* data, std::size_t size)
{
    if (size < file_header_bytes + 4)
        throw photo_error("truncated BMP");
    bmp_layout layout;
    layout.pixels_at = little_endian(data + 10, 4);
    const std::uint32_t header_bytes = little_endian(data + file_header_bytes, 4);
    const bool core = header_bytes == core_header_bytes;
    if (!core && header_bytes < info_header_bytes)
        damaged("an unknown header of " + std::to_string(header_bytes) + " bytes");
    if (file_header_bytes + std::uint64_t(header_bytes) > size)
        throw photo_error("truncated BMP");
    const unsigned char* info = data + file_header_bytes;
    std::uint32_t colours_used = 0;
    if (core)
    {
        layout.width = little_endian(info + 4, 2);
        layout.height = little_endian(info + 6, 2);
        layout.bits = little_endian(info + 10, 2);
    }
    else
    {
        layout.width = static_cast<std::int32_t>(little_endian(info + 4, 4));
        // Widened before the sign is changed: the lowest 32-bit height, -2147483648, has no
        // positive counterpart in 32 bits.
        const std::int64_t height = static_cast<std::int32_t>(little_endian(info + 8, 4));
        layout.top_down = height < 0;
        layout.height = static_cast<long>(height < 0 ? -height : height);
        layout.bits = little_endian(info + 14, 2);
        layout.compression = little_endian(info + 16, 4);
        colours_used = little_endian(info + 32, 4);
    }
    if (layout.width <= 0 || layout.height <= 0)
        damaged("the header gives no size");
    const unsigned bits = layout.bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        damaged(std::to_string(bits) + " bits a pixel");

    // Bit fields: in the header from V2 on, else in the 12 or 16 bytes after it.
    std::uint64_t after_header = file_header_bytes + std::uint64_t(header_bytes);
    const bool fields = layout.compression == bit_fields || layout.compression == alpha_bit_fields;
    if (fields)
    {
        if (bits != 16 && bits != 32)
            damaged("bit fields for " + std::to_string(bits) + " bits a pixel");
        const unsigned char* masks = info + 40;
        // Three 4-byte masks after the 40-byte info header make 52 bytes; a shorter header cannot
        // hold them, so they follow it. Only red, green and blue are used; a fourth mask is
        // stepped over.
        if (header_bytes < 52)
        {
            const std::uint64_t mask_bytes = layout.compression == alpha_bit_fields ? 16 : 12;
            if (after_header + mask_bytes > size)
                throw photo_error("truncated BMP");
            masks = data + after_header;
            after_header += mask_bytes;
        }
        for (int c = 0; c < 3; ++c)
            layout.channels[c] = channel(little_endian(masks + 4 * c, 4));
    }
    else if (layout.compression == rgb && bits == 16)
        layout.channels = {channel(0x7C00), channel(0x03E0), channel(0x001F)};
    else if (layout.compression == rgb && bits == 32)
        layout.channels = {channel(0xFF0000), channel(0x00FF00), channel(0x0000FF)};
    else if (layout.compression == rle8 && bits != 8)
        damaged("RLE8 for " + std::to_string(bits) + " bits a pixel");
    else if (layout.compression == rle4 && bits != 4)
        damaged("RLE4 for " + std::to_string(bits) + " bits a pixel");
    else if (layout.compression != rgb && layout.compression != rle8 && layout.compression != rle4)
        throw photo_error("unsupported BMP: compression " + std::to_string(layout.compression) +
                          " (JPEG or PNG inside a BMP)");
    // decode_run_lengths places rows from the bottom up and does not look at top_down.
    if (layout.top_down && (layout.compression == rle8 || layout.compression == rle4))
        damaged("run-length coded rows stored top-down");

    if (bits <= 8)
    {
        const std::uint32_t largest = 1u << bits;
        // A count of 0, or one too large for the pixel size, means a full palette: 256 entries at
        // 8 bits. A smaller count is kept, and palette_colour then refuses an index beyond it.
        const std::uint32_t count = colours_used == 0 || colours_used > largest ? largest : colours_used;
        const unsigned entry = core ? 3 : 4;
        if (after_header + std::uint64_t(count) * entry > size)
            throw photo_error("truncated BMP");
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const unsigned char* e = data + after_header + std::uint64_t(i) * entry;
            // Entries are stored blue, green, red; the fourth byte of a 4-byte entry is ignored.
            layout.palette.emplace_back(e[2], e[1], e[0]);
        }
    }
    // Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes, the last one padding.
    layout.row_bytes = (std::uint64_t(bits) * std::uint64_t(layout.width) + 31) / 32 * 4;
    if (layout.pixels_at > size)
        throw photo_error("truncated BMP");
    // The sum cannot overflow: at most 2^33 - 4 bytes a row times 2^31 rows, plus a 32-bit offset,
    // stays below 2^64. Run-length data is left out, since its rows have no fixed length.
    if ((layout.compression == rgb || fields) &&
        layout.pixels_at + layout.row_bytes * std::uint64_t(layout.height) > size)
        throw photo_error("truncated BMP");
    return layout;
}

dlib::rgb_pixel palette_colour(const bmp_layout& layout, unsigned index)
{
    if (index >= layout.palette.size())
        damaged("a colour index beyond the palette");
    return layout.palette[index];
}

// A row of uncompressed pixels.
void decode_row(const bmp_layout& layout, const unsigned char* row, dlib::rgb_pixel* out)
{
    const unsigned bits = layout.bits;
    for (long x = 0; x < layout.width; ++x)
    {
        if (bits <= 8)
        {
            const std::uint64_t bit = std::uint64_t(x) * bits;
            // The leftmost pixel sits in the highest bits. At 4 bits, pixel 3 starts at bit 12:
            // byte 1, shift 8 - 4 - 4 = 0, the low half. At 1 bit, pixel 10 is in byte 1 with
            // shift 5.
            const unsigned shift = 8 - bits - bit % 8;
            out[x] = palette_colour(layout, (row[bit / 8] >> shift) & ((1u << bits) - 1));
        }
        else if (bits == 24)
            out[x] = dlib::rgb_pixel(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        else
        {
            const std::uint32_t pixel = little_endian(row + x * (bits / 8), bits / 8);
            out[x] = dlib::rgb_pixel(layout.channels[0].of(pixel), layout.channels[1].of(pixel),
                                     layout.channels[2].of(pixel));
        }
    }
}

// RLE8 and RLE4: runs and literal stretches of colour indexes, rows bottom-up; pixels the codes
// skip keep the palette's first colour.
void decode_run_lengths(const bmp_layout& layout, const unsigned char* data, std::size_t size,
                        dlib::array2d<dlib::rgb_pixel>& image)
{
    const bool nibbles = layout.compression == rle4;
    const dlib::rgb_pixel first = palette_colour(layout, 0);
    for (long r = 0; r < image.nr(); ++r)
        for (long c = 0; c < image.nc(); ++c)
            image[r][c] = first;
    std::size_t at = layout.pixels_at;
    long x = 0, y = 0; // y counts rows from the bottom
    const auto byte = [&]() -> unsigned
    {
        if (at >= size)
            throw photo_error("truncated BMP");
        return data[at++];
    };
    const auto put = [&](unsigned index)
    {
        // Pixels past the right edge are dropped, not wrapped to the next row, but x still
        // advances. The index is looked up only for pixels inside the picture.
        if (x < layout.width && y < layout.height)
            image[layout.height - 1 - y][x] = palette_colour(layout, index);
        ++x;
    };
    // Codes come in pairs of bytes. A count above 0 is a run; a count of 0 makes the second byte a
    // command. The loop ends at the end-of-picture code or once y passes the top row, and data
    // that stops earlier throws.
    while (y < layout.height)
    {
        const unsigned count = byte();
        const unsigned value = byte();
        if (count > 0)
        {
            // In RLE4 a run alternates the two halves of its byte: count 3 with value 0x12 gives
            // the indexes 1, 2, 1.
            for (unsigned i = 0; i < count; ++i)
                put(nibbles ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
            continue;
        }
        if (value == 0) // end of row
        {
            x = 0;
            ++y;
        }
        else if (value == 1) // end of picture
            return;
        else if (value == 2) // move right and up
        {
            x += byte();
            y += byte();
        }
        else // `value` indexes as they are, padded to an even number of bytes
        {
            const unsigned bytes = nibbles ? (value + 1) / 2 : value;
            // Checks the whole stretch at once, because the loop below reads `data` directly
            // instead of through byte().
            if (at + bytes > size)
                throw photo_error("truncated BMP");
            for (unsigned i = 0; i < value; ++i)
            {
                const unsigned b = data[at + (nibbles ? i / 2 : i)];
                put(nibbles ? (i % 2 == 0 ? b >> 4 : b & 0x0F) : b);
            }
            // Skips the padding too: 5 indexes in RLE4 take 3 bytes, so `at` moves by 4. Without
            // it the next pair would be read one byte early.
            at += bytes + bytes % 2;
        }
    }
}
} // namespace

photo_header read_bmp_header(const unsigned char* data, std::size_t size)
{
    const bmp_layout layout = read_layout(data, size);
    photo_header header;
    header.format = photo_format::bmp;
    header.width = static_cast<std::uint32_t>(layout.width);
    header.height = static_cast<std::uint32_t>(layout.height);
    header.bytes_per_pixel = 3; // decoded straight into the caller's colour picture
    return header;
}

photo_header read_bmp_declared_size(const unsigned char* head, std::size_t size)
{
    // The size in the info header, core (16-bit fields) or later (32-bit; a negative height for
    // rows stored top-down); read_bmp_header checks the rest.
    byte_reader in(head, size);
    in.skip(file_header_bytes);
    const bool core = in.little_endian(4) == core_header_bytes;
    photo_header header;
    header.format = photo_format::bmp;
    header.width = in.little_endian(core ? 2 : 4);
    const std::int32_t height = static_cast<std::int32_t>(in.little_endian(core ? 2 : 4));
    // Negated as unsigned, so that even the lowest 32-bit height gives its true size, 2147483648.
    // A 2-byte core height is never negative here.
    header.height = height < 0 ? -static_cast<std::uint32_t>(height) : static_cast<std::uint32_t>(height);
    return header;
}

void decode_bmp(const unsigned char* data, std::size_t size, dlib::array2d<dlib::rgb_pixel>& image)
{
    // Reads and checks the headers again, so decode_bmp does not depend on an earlier call to
    // read_bmp_header.
    const bmp_layout layout = read_layout(data, size);
    image.set_size(layout.height, layout.width);
    if (layout.compression == rle8 || layout.compression == rle4)
    {
        decode_run_lengths(layout, data, size, image);
        return;
    }
    for (long r = 0; r < layout.height; ++r)
    {
        // The picture is filled from the top. In a bottom-up file of 4 rows, picture row 0 is
        // stored row 3.
        const long stored_row = layout.top_down ? r : layout.height - 1 - r;
        decode_row(layout, data + layout.pixels_at + std::uint64_t(stored_row) * layout.row_bytes,
                   &image[r][0]);
    }
}
} // namespace facefinder
