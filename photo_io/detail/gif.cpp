#include "photo_io/detail/gif.h"

#include "photo_io/photo_header.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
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
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(wanted), source->size - source->pos);
    std::memcpy(out, source->data + source->pos, count);
    source->pos += count;
    return static_cast<int>(count);
}

[[noreturn]] void damaged(const GifFileType* gif)
{
    if (gif->Error == D_GIF_ERR_READ_FAILED)
        throw photo_error("truncated GIF");
    const char* reason = GifErrorString(gif->Error);
    throw photo_error(std::string("damaged GIF: ") + (reason ? reason : "cannot be read"));
}

struct gif_closer
{
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

// Passes over an extension; a graphics control block sets the transparent colour index of the
// image after it (NO_TRANSPARENT_COLOR for none).
void skip_extension(GifFileType* gif, int& transparent)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK)
        damaged(gif);
    GraphicsControlBlock control;
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
        DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
        transparent = control.TransparentColor;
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
} // namespace

void decode_gif(const unsigned char* data, std::size_t size, long canvas_width, long canvas_height,
                dlib::array2d<dlib::rgb_pixel>& image)
{
    gif_source source{data, size};
    int error = 0;
    const std::unique_ptr<GifFileType, gif_closer> gif(DGifOpen(&source, &read_gif_bytes, &error));
    if (!gif)
        throw photo_error("damaged GIF: cannot be opened");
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
    const int background_index = gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount
                                     ? gif->SBackGroundColor
                                     : -1;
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
