#include "photo_io/detail/tiff.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <tiffio.h>
#include <vector>

namespace facefinder
{
namespace
{
// libtiff's own allocations (strips, tiles, tables) above this are refused: a damaged file must
// not make it take the memory that the search's estimate did not count.
constexpr tmsize_t largest_allocation = tmsize_t(256) << 20;

// The file in memory as libtiff reads it, and the first error it reported.
struct memory_file
{
    // The bytes are not copied, so the caller's buffer must stay valid as long as this object is
    // used.
    memory_file(const unsigned char* data, std::size_t size) : data(data), size(size) {}

    const unsigned char* data;
    std::size_t size;
    toff_t pos = 0;
    std::string error;
};

tmsize_t read_bytes(thandle_t handle, void* out, tmsize_t wanted)
{
    auto* file = static_cast<memory_file*>(handle);
    // A seek may leave pos beyond the end; without this test the subtraction below would wrap to a
    // huge count.
    if (wanted < 0 || file->pos >= file->size)
        return 0;
    const tmsize_t count = std::min<tmsize_t>(wanted, static_cast<tmsize_t>(file->size - file->pos));
    std::memcpy(out, file->data + file->pos, static_cast<std::size_t>(count));
    file->pos += static_cast<toff_t>(count);
    return count;
}

tmsize_t write_bytes(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t seek(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<memory_file*>(handle);
    // toff_t is unsigned, so a backward seek arrives as a wrapped offset and the addition wraps
    // back: from 100, an offset of -4 gives 96. Positions past the end are left for read_bytes to
    // handle.
    const toff_t base = whence == SEEK_CUR ? file->pos : whence == SEEK_END ? file->size : 0;
    file->pos = base + offset;
    return file->pos;
}

int close_file(thandle_t)
{
    return 0;
}

toff_t file_size(thandle_t handle)
{
    return static_cast<memory_file*>(handle)->size;
}

// The bytes are in memory already: libtiff reads strips and tiles from them in place. (Its reads
// through read_bytes refuse, in libtiff 4.5.0, an uncompressed tile whose byte count is more than
// its pixels need, which ImageMagick writes; read in place, such a tile is taken as it should be.)
int map_file(thandle_t handle, void** base, toff_t* size)
{
    const auto* file = static_cast<const memory_file*>(handle);
    *base = const_cast<unsigned char*>(file->data);
    *size = file->size;
    return 1;
}

void unmap_file(thandle_t, void*, toff_t) {}

int keep_error(TIFF*, void* handle, const char*, const char* format, va_list arguments)
{
    auto* file = static_cast<memory_file*>(handle);
    // Only the first message is kept, cut to 511 characters; later ones may be mere consequences
    // of it.
    if (file->error.empty())
    {
        char message[512];
        std::vsnprintf(message, sizeof message, format, arguments);
        file->error = message;
    }
    // A nonzero result tells libtiff the message is dealt with, so it does not go on to the
    // process-wide handler.
    return 1;
}

int ignore_warning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct tiff_closer
{
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using tiff_ptr = std::unique_ptr<TIFF, tiff_closer>;

[[noreturn]] void damaged(const memory_file& file, const char* otherwise)
{
    throw photo_error("damaged TIFF: " + (file.error.empty() ? std::string(otherwise) : file.error));
}

tiff_ptr open_tiff(memory_file& file)
{
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                         &TIFFOpenOptionsFree);
    if (!options)
        throw std::bad_alloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), largest_allocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &keep_error, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &ignore_warning, &file);
    tiff_ptr tiff(TIFFClientOpenExt("photograph", "r", &file, &read_bytes, &write_bytes, &seek, &close_file,
                                    &file_size, &map_file, &unmap_file, options.get()));
    if (!tiff)
        damaged(file, "its first directory cannot be read");
    return tiff;
}

struct page_size
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

page_size size_of(TIFF* tiff, const memory_file& file)
{
    page_size size;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &size.width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &size.height) || size.width == 0 || size.height == 0)
        damaged(file, "the first page gives no size");
    std::uint32_t kind = 0;
    if (TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &kind) && (kind & FILETYPE_REDUCEDIMAGE))
        throw photo_error("unsupported TIFF: its first page is a reduced copy (a camera's raw file?)");
    return size;
}
} // namespace

bool is_tiff(const unsigned char* head, std::size_t size)
{
    static const unsigned char little[] = {'I', 'I', 42, 0}, big[] = {'M', 'M', 0, 42};
    static const unsigned char little_big_tiff[] = {'I', 'I', 43, 0}, big_big_tiff[] = {'M', 'M', 0, 43};
    // The comparison reads four bytes, so shorter input has to be turned away first.
    if (size < 4)
        return false;
    for (const unsigned char* signature : {little, big, little_big_tiff, big_big_tiff})
        if (std::memcmp(head, signature, 4) == 0)
            return true;
    return false;
}

photo_header read_tiff_header(const unsigned char* data, std::size_t size)
{
    // Declared before the handle so that it is still there when the handle is closed.
    memory_file file(data, size);
    const tiff_ptr tiff = open_tiff(file);
    const page_size page = size_of(tiff.get(), file);
    photo_header header;
    header.format = photo_format::tiff;
    header.width = page.width;
    header.height = page.height;
    header.bytes_per_pixel = 4 + 3; // libtiff's RGBA picture, then our copy
    return header;
}

unsigned read_tiff_orientation(const unsigned char* data, std::size_t size)
{
    constexpr unsigned as_stored = 1;
    // Any failure, even to open the file, counts as orientation 1, so a caller need not handle
    // errors here.
    try
    {
        memory_file file(data, size);
        const tiff_ptr tiff = open_tiff(file);
        std::uint16_t orientation = as_stored;
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
        return orientation >= 1 && orientation <= 8 ? orientation : as_stored;
    }
    catch (...)
    {
        return as_stored;
    }
}

void decode_tiff(const unsigned char* data, std::size_t size, dlib::array2d<dlib::rgb_pixel>& image)
{
    memory_file file(data, size);
    const tiff_ptr tiff = open_tiff(file);
    const page_size page = size_of(tiff.get(), file);
    char reason[1024] = "";
    TIFFRGBAImage reader;
    // Stopping at the first error: a damaged strip is refused, not decoded as grey.
    if (!TIFFRGBAImageOK(tiff.get(), reason) || !TIFFRGBAImageBegin(&reader, tiff.get(), 1, reason))
        throw photo_error("unsupported TIFF: " + std::string(reason));
    std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> ended(&reader, &TIFFRGBAImageEnd);
    // Asked for in the file's own orientation, libtiff flips nothing: the rows come as stored,
    // the first one first.
    reader.req_orientation = reader.orientation;
    if (std::size_t(page.width) >
        std::numeric_limits<std::size_t>::max() / sizeof(std::uint32_t) / page.height)
        throw std::bad_alloc();
    std::vector<std::uint32_t> raster(std::size_t(page.width) * page.height);
    if (!TIFFRGBAImageGet(&reader, raster.data(), page.width, page.height) || !file.error.empty())
        damaged(file, "its pixels cannot be read");
    image.set_size(page.height, page.width);
    for (long r = 0; r < image.nr(); ++r)
    {
        const std::uint32_t* row = raster.data() + std::size_t(r) * page.width;
        for (long c = 0; c < image.nc(); ++c)
            image[r][c] = dlib::rgb_pixel(TIFFGetR(row[c]), TIFFGetG(row[c]), TIFFGetB(row[c]));
    }
}
} // namespace facefinder
