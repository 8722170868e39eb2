#include "photo_io/detail/gif.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <gif_lib.h>
#include <memory>
#include <string>
#include <vector>

namespace facefinder
{
namespace
{
// giflib reads through this from the bytes in memory.
struct gif_source
{
    const unsigned char* data;
    std::size_t size;
    std::size_t pos = 0;
};

int read_gif_bytes(GifFileType* gif, GifByteType* out, int wanted)
{
    auto* source = static_cast<gif_source*>(gif->UserData);
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(wanted), source->size - source->pos);
    std::memcpy(out, source->data + source->pos, count);
    source->pos += count;
    return static_cast<int>(count);
}

// giflib reads exactly the bytes the structure asks for, so a failure with every byte read is the
// file cut short, whatever its error code says (it gives none when the data ends at an image's code
// size, and "read failed" for a code size above 8 in a file that goes on).
[[noreturn]] void damaged(int error, const gif_source& source)
{
    if (error == D_GIF_ERR_WRONG_RECORD)
        throw photo_error("damaged GIF: an unknown block");
    if (source.pos == source.size)
        throw photo_error("truncated GIF");
    if (error == D_GIF_ERR_READ_FAILED)
        throw photo_error("damaged GIF: an image's code size above 8");
    const char* reason = GifErrorString(error);
    throw photo_error(std::string("damaged GIF: ") + (reason ? reason : "cannot be read"));
}

[[noreturn]] void damaged(const GifFileType* gif)
{
    damaged(gif->Error, *static_cast<const gif_source*>(gif->UserData));
}

struct gif_closer
{
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

std::unique_ptr<GifFileType, gif_closer> open_gif(gif_source& source)
{
    int error = 0;
    std::unique_ptr<GifFileType, gif_closer> gif(DGifOpen(&source, &read_gif_bytes, &error));
    if (!gif)
        damaged(error, source);
    return gif;
}

// giflib keeps a copy of every image descriptor it reads (colour table included) for DGifSlurp; a
// walk over the blocks needs none of them, and a file of a million tiny images would hold a
// million (56 MB from 15 MB, and 100 times the time). giflib reads the next one in at ImageCount.
void forget_saved_images(GifFileType* gif)
{
    GifFreeSavedImages(gif);
    gif->ImageCount = 0;
}

// Passes over an image's coded data, undecoded.
void skip_image_data(GifFileType* gif)
{
    int code_size = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &code_size, &block) != GIF_OK)
        damaged(gif);
    while (block != nullptr)
        if (DGifGetCodeNext(gif, &block) != GIF_OK)
            damaged(gif);
}

// Passes over an extension; a graphics control block sets the transparent colour index of the
// image after it (NO_TRANSPARENT_COLOR for none).
void skip_extension(GifFileType* gif, int& transparent)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK)
        damaged(gif);
    GraphicsControlBlock control;
    // block[0] is the length byte and the data starts after it. A control block of the wrong
    // length fails to parse and leaves the transparent index as it was.
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
        DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
        transparent = control.TransparentColor;
    // The remaining sub-blocks must be read before the next record can be; giflib sets block to
    // null at the end of the extension.
    while (block != nullptr)
        if (DGifGetExtensionNext(gif, &block) != GIF_OK)
            damaged(gif);
}

// The rows of an image in the order they are stored: in four passes when interlaced (rows 0, 8,
// ...; 4, 12, ...; 2, 6, ...; 1, 3, ...), else top to bottom.
std::vector<long> stored_row_order(long height, bool interlaced)
{
    std::vector<long> rows;
    if (!interlaced)
    {
        for (long r = 0; r < height; ++r)
            rows.push_back(r);
        return rows;
    }
    const long first_row[] = {0, 4, 2, 1};
    const long row_step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (long r = first_row[pass]; r < height; r += row_step[pass])
            rows.push_back(r);
    return rows;
}

// How far the blocks are walked: to the trailer, or only to the first image's descriptor.
enum class header_extent
{
    whole,
    size_only,
};

// Only the first image is decoded, drawn on a canvas of the logical screen's size (grown to hold
// the image where it lies beyond the screen); the others are counted.
photo_header walk_gif(const unsigned char* data, std::size_t size, header_extent extent)
{
    gif_source source{data, size};
    const std::unique_ptr<GifFileType, gif_closer> gif = open_gif(source);
    photo_header header;
    header.format = photo_format::gif;
    header.width = static_cast<std::uint32_t>(gif->SWidth);
    header.height = static_cast<std::uint32_t>(gif->SHeight);
    unsigned images = 0;
    int transparent = NO_TRANSPARENT_COLOR;
    for (GifRecordType record = UNDEFINED_RECORD_TYPE; record != TERMINATE_RECORD_TYPE;)
    {
        if (DGifGetRecordType(gif.get(), &record) != GIF_OK)
            damaged(gif.get());
        if (record == EXTENSION_RECORD_TYPE)
            skip_extension(gif.get(), transparent);
        else if (record == IMAGE_DESC_RECORD_TYPE)
        {
            if (DGifGetImageDesc(gif.get()) != GIF_OK)
                damaged(gif.get());
            forget_saved_images(gif.get());
            if (images++ == 0)
            {
                const GifImageDesc& first = gif->Image;
                header.width = std::max<std::uint32_t>(header.width, first.Left + first.Width);
                header.height = std::max<std::uint32_t>(header.height, first.Top + first.Height);
                if (extent == header_extent::size_only)
                    return header;
            }
            skip_image_data(gif.get());
        }
    }
    if (header.width == 0 || header.height == 0 || images == 0)
        throw photo_error("damaged GIF: no image");
    header.frames = images;
    header.animated = images > 1;
    header.bytes_per_pixel = 3 + 1; // the canvas, and a row of colour indexes at most as wide
    return header;
}
} // namespace

photo_header read_gif_header(const unsigned char* data, std::size_t size)
{
    return walk_gif(data, size, header_extent::whole);
}

photo_header read_gif_declared_size(const unsigned char* head, std::size_t size)
{
    return walk_gif(head, size, header_extent::size_only);
}

void decode_gif(const unsigned char* data, std::size_t size, long canvas_width, long canvas_height,
                dlib::array2d<dlib::rgb_pixel>& image)
{
    gif_source source{data, size};
    const std::unique_ptr<GifFileType, gif_closer> gif = open_gif(source);
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    int transparent = NO_TRANSPARENT_COLOR;
    do
    {
        if (DGifGetRecordType(gif.get(), &record) != GIF_OK)
            damaged(gif.get());
        if (record == EXTENSION_RECORD_TYPE)
            skip_extension(gif.get(), transparent);
        else if (record == TERMINATE_RECORD_TYPE)
            throw photo_error("damaged GIF: no image");
    } while (record != IMAGE_DESC_RECORD_TYPE);
    if (DGifGetImageDesc(gif.get()) != GIF_OK)
        damaged(gif.get());

    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (colours == nullptr || colours->Colors == nullptr || colours->ColorCount <= 0)
        throw photo_error("damaged GIF: no colour table");
    if (frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0 ||
        frame.Left + frame.Width > canvas_width || frame.Top + frame.Height > canvas_height)
        throw photo_error("damaged GIF: the first image lies outside the picture");

    image.set_size(canvas_height, canvas_width);
    const int background_index =
        gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount ? gif->SBackGroundColor : -1;
    const GifColorType background =
        background_index >= 0 ? gif->SColorMap->Colors[background_index] : GifColorType{0, 0, 0};
    for (long r = 0; r < image.nr(); ++r)
        for (long c = 0; c < image.nc(); ++c)
            image[r][c] = dlib::rgb_pixel(background.Red, background.Green, background.Blue);

    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    for (const long r : stored_row_order(frame.Height, frame.Interlace))
    {
        if (DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK)
            damaged(gif.get());
        dlib::rgb_pixel* out = &image[frame.Top + r][frame.Left];
        for (long c = 0; c < frame.Width; ++c)
        {
            if (line[c] == transparent)
                continue; // the background shows through
            if (line[c] >= colours->ColorCount)
                throw photo_error("damaged GIF: a colour index beyond the colour table");
            const GifColorType& colour = colours->Colors[line[c]];
            out[c] = dlib::rgb_pixel(colour.Red, colour.Green, colour.Blue);
        }
    }
}
} // namespace facefinder
