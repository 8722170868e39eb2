/*
 * Reads animated WebP through libwebp's demux library: one function asks the demuxer for the frame
 * count, the other has the animation decoder draw the first frame and copies it into a dlib image.
 * Unreadable input gives 0 from the first and a photo_error from the second.
 */
#include "photo_io/detail/webp_frames.h"

#include "photo_io/photo_header.h"

#include <webp/demux.h>

#include <memory>

namespace facefinder
{
unsigned webp_frame_count(const unsigned char* data, std::size_t size)
{
    const WebPData bytes{data, size};
    // WebPDemux gives null for a file it cannot parse or that is incomplete; the deleter then does
    // not run.
    std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demuxer(WebPDemux(&bytes), &WebPDemuxDelete);
    return demuxer ? WebPDemuxGetI(demuxer.get(), WEBP_FF_FRAME_COUNT) : 0;
}

void decode_first_webp_frame(const unsigned char* data, std::size_t size, dlib::array2d<dlib::rgb_pixel>& image)
{
    const WebPData bytes{data, size};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        throw photo_error("damaged WebP: the animation decoder cannot start");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(WebPAnimDecoderNew(&bytes, &options),
                                                                         &WebPAnimDecoderDelete);
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info))
        throw photo_error("damaged WebP: the animation cannot be read");
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || canvas == nullptr)
        throw photo_error("damaged WebP: its first frame cannot be decoded");
    // dlib takes rows before columns, hence the height first.
    image.set_size(info.canvas_height, info.canvas_width);
    for (long r = 0; r < image.nr(); ++r)
    {
        // Canvas rows are packed at 4 bytes a pixel: on a canvas 300 wide, row 2 starts at byte
        // 2400.
        const std::uint8_t* row = canvas + std::size_t(r) * info.canvas_width * 4;
        for (long c = 0; c < image.nc(); ++c)
        {
            const std::uint8_t* p = row + 4 * c;
            image[r][c] = p[3] == 0 ? dlib::rgb_pixel(0, 0, 0) : dlib::rgb_pixel(p[0], p[1], p[2]);
        }
    }
}
} // namespace facefinder
