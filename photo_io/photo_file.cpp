#include "photo_io/photo_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace facefinder
{
namespace
{
// A file no larger than this is read whole and judged afterwards, as nearly every photograph is;
// a larger one is judged by these first bytes before the rest is read. As much as the metadata a
// JPEG's frame header comes after in practice: an ICC profile may fill 255 APP2 segments of 64 KB.
constexpr std::size_t judged_head_bytes = std::size_t{16} << 20;

// Besides its pixels a file may hold EXIF, ICC and XMP metadata, thumbnails and previews, a depth
// map, or a motion photo's video after a JPEG's end.
constexpr std::uint64_t metadata_allowance_bytes = std::uint64_t{64} << 20;

// Frames of an animated GIF or WebP allowed for, each at most the canvas: only the first is
// searched, but reading the header walks through them all.
constexpr std::uint64_t animation_frames_allowance = 1024;

// The most bytes one pixel of each format can take in its file, coded as badly as the format lets
// a writer code it (real photographs take a tenth of these or less):
//   JPEG 32: the longest Huffman code and its extra bits (27 bits a coefficient) for four
//            components, every byte stuffed, is 27 bytes a pixel.
//   PNG 16:  8 bytes a pixel (16-bit RGBA) in deflate's stored blocks, doubled for small chunks.
//   BMP 8:   4 bytes a pixel at 32 bits, doubled for run-length coding's worst runs.
//   GIF 2:   an LZW code has at most 12 bits and gives at least one pixel (a frame).
//   WebP 8:  lossless coding of noise at 4 bytes a pixel, doubled (a frame).
//   HEIC, AVIF 16: 16-bit samples coded losslessly, with alpha and thumbnails, doubled.
//   TIFF 64: four 64-bit samples, doubled for LZW's growth on noise and for further pages.
std::uint64_t most_bytes_per_pixel(photo_format format)
{
    switch (format)
    {
    case photo_format::jpeg:
        return 32;
    case photo_format::png:
    case photo_format::heic:
    case photo_format::avif:
        return 16;
    case photo_format::bmp:
    case photo_format::webp:
        return 8;
    case photo_format::gif:
        return 2;
    case photo_format::tiff:
        return 64;
    case photo_format::none:
        break;
    }
    return 0;
}

std::uint64_t saturated_product(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b
               ? std::numeric_limits<std::uint64_t>::max()
               : a * b;
}

std::string megabytes(std::uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

std::string system_reason()
{
    return std::strerror(errno);
}

class file_descriptor
{
public:
    // Opened for reading without waiting: a FIFO without a writer opens at once, and a terminal
    // does not become the process's controlling terminal.
    explicit file_descriptor(const std::string& path)
        : descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC))
    {
    }
    ~file_descriptor()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;

    bool is_open() const { return descriptor >= 0; }
    int get() const { return descriptor; }

private:
    int descriptor;
};

// Appends the file's next bytes to `bytes` until it holds `limit` of them or the file ends.
void read_up_to(int descriptor, std::vector<unsigned char>& bytes, std::uint64_t limit)
{
    constexpr std::size_t chunk_bytes = 1 << 16;
    while (bytes.size() < limit)
    {
        const std::size_t filled = bytes.size();
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk_bytes, limit - filled));
        bytes.resize(filled + want);
        const ssize_t got = ::read(descriptor, bytes.data() + filled, want);
        bytes.resize(filled + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::runtime_error("cannot read: " + system_reason());
        if (got == 0)
            return;
    }
}

// `count` bytes at `offset` of the file; fewer at its end.
std::vector<unsigned char> bytes_at(int descriptor, std::uint64_t offset, std::size_t count)
{
    std::vector<unsigned char> bytes(count);
    const ssize_t got = ::pread(descriptor, bytes.data(), count, static_cast<off_t>(offset));
    bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    return bytes;
}

// The first page's size of a classic TIFF, from its first directory read where it lies (libtiff
// writes it after the pixels). A header of format none for a BigTIFF or a directory without it.
photo_header tiff_declared_size(int descriptor, const std::vector<unsigned char>& head)
{
    constexpr unsigned classic_magic = 42, tag_width = 256, tag_height = 257;
    constexpr unsigned type_short = 3, type_long = 4, entry_bytes = 12;
    const bool big_endian = head[0] == 'M';
    const auto number = [big_endian](const unsigned char* at, int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value |= static_cast<std::uint32_t>(at[big_endian ? count - 1 - i : i]) << (8 * i);
        return value;
    };
    photo_header header;
    if (number(head.data() + 2, 2) != classic_magic)
        return header;
    const std::uint32_t directory_at = number(head.data() + 4, 4);
    const std::vector<unsigned char> count = bytes_at(descriptor, directory_at, 2);
    if (count.size() < 2)
        return header;
    const std::vector<unsigned char> entries = bytes_at(descriptor, std::uint64_t{directory_at} + 2,
                                                        number(count.data(), 2) * std::size_t{entry_bytes});
    for (std::size_t at = 0; at + entry_bytes <= entries.size(); at += entry_bytes)
    {
        const unsigned char* entry = entries.data() + at;
        const std::uint32_t tag = number(entry, 2), type = number(entry + 2, 2);
        if ((tag != tag_width && tag != tag_height) || (type != type_short && type != type_long))
            continue;
        const std::uint32_t value = number(entry + 8, type == type_short ? 2 : 4);
        (tag == tag_width ? header.width : header.height) = value;
    }
    if (header.width != 0 && header.height != 0)
        header.format = photo_format::tiff;
    return header;
}

[[noreturn]] void refuse_as_not_regular(unsigned mode)
{
    throw photo_error(std::string("not a regular file: ") + file_kind_name(mode));
}

[[noreturn]] void refuse_as_too_large(std::uint64_t file_bytes, const photo_header& declared,
                                      std::uint64_t most)
{
    throw photo_error("too large for its pixels: " + megabytes(file_bytes) + ", where the " +
                      std::to_string(declared.width) + " x " + std::to_string(declared.height) +
                      " pixels its header declares need at most " + megabytes(most));
}
} // namespace

const char* file_kind_name(unsigned mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISDIR(mode))
        return "a folder";
    return "an unknown kind of file";
}

std::uint64_t most_photo_file_bytes(const photo_header& header)
{
    const bool animation =
        header.format == photo_format::gif || (header.format == photo_format::webp && header.animated);
    const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    const std::uint64_t pixel_bytes =
        saturated_product(saturated_product(pixels, most_bytes_per_pixel(header.format)),
                          animation ? animation_frames_allowance : 1);
    return pixel_bytes > std::numeric_limits<std::uint64_t>::max() - metadata_allowance_bytes
               ? std::numeric_limits<std::uint64_t>::max()
               : pixel_bytes + metadata_allowance_bytes;
}

std::vector<unsigned char> read_photo_file(const std::string& path)
{
    const file_descriptor file(path);
    struct stat status;
    if (!file.is_open())
    {
        const std::string reason = system_reason();
        // A socket cannot be opened at all ("No such device or address"): it is named as what
        // it is, as the other kinds of file are.
        if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            refuse_as_not_regular(status.st_mode);
        throw std::runtime_error("cannot open: " + reason);
    }
    if (::fstat(file.get(), &status) != 0)
        throw std::runtime_error("cannot open: " + system_reason());
    if (!S_ISREG(status.st_mode))
        refuse_as_not_regular(status.st_mode);

    std::vector<unsigned char> bytes;
    bytes.reserve(std::min<std::uint64_t>(static_cast<std::uint64_t>(status.st_size), judged_head_bytes) + 1);
    read_up_to(file.get(), bytes, judged_head_bytes + 1);
    if (bytes.size() <= judged_head_bytes)
        return bytes;

    const photo_format format = sniff_photo_format(bytes.data(), bytes.size());
    if (format == photo_format::none)
        throw photo_error(not_a_photograph);
    const photo_header declared = format == photo_format::tiff
                                      ? tiff_declared_size(file.get(), bytes)
                                      : read_declared_size(bytes.data(), bytes.size());
    const std::uint64_t file_bytes =
        std::max<std::uint64_t>(static_cast<std::uint64_t>(status.st_size), bytes.size());
    if (declared.format == photo_format::none)
        throw photo_error("too large to read without its size: " + megabytes(file_bytes) +
                          ", and its first " + megabytes(judged_head_bytes) +
                          " declare no size for its pixels");
    const std::uint64_t most = most_photo_file_bytes(declared);
    if (file_bytes > most)
        refuse_as_too_large(file_bytes, declared, most);
    bytes.reserve(static_cast<std::size_t>(file_bytes));
    read_up_to(file.get(), bytes, most + 1);
    if (bytes.size() > most) // it grew while it was read
        refuse_as_too_large(bytes.size(), declared, most);
    return bytes;
}

photo_format sniff_photo_file(const std::string& path)
{
    constexpr std::size_t sniffed_bytes = 12;
    const file_descriptor file(path);
    struct stat status;
    if (!file.is_open() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return photo_format::none;
    std::vector<unsigned char> head;
    try
    {
        read_up_to(file.get(), head, sniffed_bytes);
    }
    catch (const std::runtime_error&)
    {
        return photo_format::none; // an unreadable file is no photograph to the sniffing
    }
    return sniff_photo_format(head.data(), head.size());
}
} // namespace facefinder
