/*
 * Recognises a photograph by its signature and reads its size from the raw bytes, without decoding
 * pixels. read_photo_header sniffs the format through one file handle, then opens the path again
 * in a byte_reader and hands that to read_jpeg or read_png. Both parsers move strictly forward, so
 * fields have to be read or skipped in file order. Running out of bytes throws end_of_file from
 * any depth, and read_photo_header turns it into a photo_error that names the format.
 */
#include "engine/photo_header.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
constexpr std::array<unsigned char, 8> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<unsigned char, 3> jpeg_signature = {0xFF, 0xD8, 0xFF};

// Reaching the end of the file while the structure still expects bytes.
struct end_of_file
{
};

// Buffered byte source; std::FILE's own buffering with a lock per byte is several times slower.
class byte_reader
{
public:
    explicit byte_reader(const std::string& path) : file(std::fopen(path.c_str(), "rb"), &std::fclose)
    {
        if (!file)
            throw std::runtime_error("cannot open: " + std::string(std::strerror(errno)));
    }

    unsigned byte()
    {
        // The unread bytes lie between pos and filled; when the two meet, the next block is read.
        // A read error also yields zero bytes and so counts as the end of the file.
        if (pos == filled)
        {
            filled = std::fread(buffer.data(), 1, buffer.size(), file.get());
            pos = 0;
            if (filled == 0)
                throw end_of_file{};
        }
        return buffer[pos++];
    }

    // The first byte is the most significant: 0x01 0x2C gives 1 * 256 + 44 = 300.
    unsigned big_endian(int count)
    {
        unsigned value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 8) | byte();
        return value;
    }

    // Reads through byte() instead of seeking, because a seek past the end would succeed; this way
    // a segment that is cut short throws end_of_file.
    void skip(unsigned long count)
    {
        for (; count > 0; --count)
            byte();
    }

private:
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file;
    std::array<unsigned char, 1 << 16> buffer{};
    size_t pos = 0;
    size_t filled = 0;
};

constexpr unsigned marker_eoi = 0xD9;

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
        // A run of 0xFF is one prefix, so FF FF D9 yields D9.
        while (code == 0xFF)
            code = in.byte();
        if (code != 0x00 && !is_restart_marker(code))
            return code;
    }
}

photo_header read_jpeg(byte_reader& in)
{
    in.skip(2); // start-of-image
    photo_header header;
    header.format = photo_format::jpeg;
    bool have_frame = false;
    // The walk goes on after the size is known, since only reaching the end-of-image marker shows
    // that the data is not cut off.
    for (unsigned marker = next_marker(in); marker != marker_eoi; marker = next_marker(in))
    {
        if (marker == 0x01)
            continue; // TEM: no length field
        const unsigned length = in.big_endian(2);
        // The length counts its own two bytes: 2 means an empty body, and anything less would make
        // the subtraction below wrap round.
        if (length < 2)
            throw photo_error("damaged JPEG: a segment length below 2");
        unsigned long body = length - 2;
        if (is_frame_marker(marker) && !have_frame)
        {
            // Precision, height, width and component count take 1 + 2 + 2 + 1 = 6 bytes. They are
            // deducted from body so that the skip below covers just the rest: a length of 17
            // leaves 15, then 9.
            if (body < 6)
                throw photo_error("damaged JPEG: frame header too short");
            in.byte(); // sample precision
            header.height = in.big_endian(2);
            header.width = in.big_endian(2);
            header.bytes_per_pixel = in.byte();
            body -= 6;
            have_frame = true;
            // JPEG allows a height of 0 with the line count following in a later DNL segment; that
            // segment is not interpreted here, so such a file is refused.
            if (header.width == 0 || header.height == 0 || header.bytes_per_pixel == 0)
                throw photo_error("unsupported JPEG: the frame header gives no size");
        }
        // After a start-of-scan header the entropy-coded data follows; next_marker passes over it.
        in.skip(body);
    }
    if (!have_frame)
        throw photo_error("damaged JPEG: no frame header before the end-of-image marker");
    return header;
}

// 16-bit RGBA gives 4 * 2 = 8 and 8-bit grey gives 1; depths below 8 still count as a whole byte
// per sample. Palette images (type 3) have no case and keep the initial 4.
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

template <size_t n>
bool starts_with(const unsigned char* head, size_t length, const std::array<unsigned char, n>& signature)
{
    // The length is tested first so that memcmp does not look at bytes of head that a short file
    // never filled.
    return length >= n && std::memcmp(head, signature.data(), n) == 0;
}
} // namespace

photo_format sniff_photo_format(const std::string& path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return photo_format::none;
    unsigned char head[png_signature.size()];
    const size_t length = std::fread(head, 1, sizeof head, file.get());
    if (starts_with(head, length, png_signature))
        return photo_format::png;
    if (starts_with(head, length, jpeg_signature))
        return photo_format::jpeg;
    return photo_format::none;
}

photo_header read_photo_header(const std::string& path)
{
    const photo_format format = sniff_photo_format(path);
    // Built before the format test: a file that cannot be opened is also sniffed as none, and this
    // order reports the failed open instead of a wrong format.
    byte_reader in(path);
    if (format == photo_format::none)
        throw photo_error("not a JPEG or PNG file");
    try
    {
        return format == photo_format::jpeg ? read_jpeg(in) : read_png(in);
    }
    catch (const end_of_file&)
    {
        throw photo_error(format == photo_format::jpeg
                              ? "truncated JPEG (the data ends before the end-of-image marker)"
                              : "truncated PNG (the data ends inside the image header)");
    }
}
