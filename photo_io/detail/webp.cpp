/*
 * Sizes a WebP from its leading bytes with libwebp and, for an animation, goes on to the whole
 * file to count its frames and draw the first one. read_webp_header rejects bad input by throwing,
 * while read_webp_declared_size returns an unfilled header, since its bytes may be only the start
 * of a file. The two animation functions each open and release their own libwebp object over the
 * caller's bytes, so nothing is kept from one call to the next.
 */
#include "photo_io/detail/webp.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <webp/decode.h>
#include <webp/demux.h>

namespace facefinder
{
photo_header read_webp_header(const unsigned char* data, std::size_t size)
{
    // Enough for every header libwebp reads the size from; the image data follows.
    constexpr std::size_t webp_header_bytes = 4096;
    constexpr std::uint64_t riff_header_bytes = 8;
    const std::size_t head_size = std::min(size, webp_header_bytes);
    // The RIFF size is little-endian and leaves out the 8 bytes before its payload: bytes 10 27 00
    // 00 (hex) give 10000, so the file must hold at least 10008. In 64 bits, adding 8 to the
    // largest 32-bit size cannot wrap round.
    const std::uint64_t riff_size = std::uint64_t(data[4]) | std::uint64_t(data[5]) << 8 |
                                    std::uint64_t(data[6]) << 16 | std::uint64_t(data[7]) << 24;
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data, head_size, &features);
    // Tested before the general failure below, so that input cut short is reported as truncated
    // and not as damaged.
    if (status == VP8_STATUS_NOT_ENOUGH_DATA || riff_size + riff_header_bytes > size)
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
        header.frames = webp_frame_count(data, size);
        if (header.frames == 0)
            throw photo_error("damaged WebP: its animation cannot be read");
        header.bytes_per_pixel = 4 + 4 + 3; // the decoder's canvas and frame, then our copy
    }
    return header;
}

photo_header read_webp_declared_size(const unsigned char* head, std::size_t size)
{
    photo_header header;
    WebPBitstreamFeatures features;
    // The RIFF size is not compared with `size` here, because a mere prefix of a good file would
    // fail that test.
    if (WebPGetFeatures(head, size, &features) == VP8_STATUS_OK && features.width > 0 && features.height > 0)
    {
        header.format = photo_format::webp;
        header.width = static_cast<std::uint32_t>(features.width);
        header.height = static_cast<std::uint32_t>(features.height);
        header.animated = features.has_animation;
    }
    return header;
}

unsigned webp_frame_count(const unsigned char* data, std::size_t size)
{
    const WebPData bytes{data, size};
    std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demuxer(WebPDemux(&bytes), &WebPDemuxDelete);
    return demuxer ? WebPDemuxGetI(demuxer.get(), WEBP_FF_FRAME_COUNT) : 0;
}

void decode_first_webp_frame(const unsigned char* data, std::size_t size,
                             dlib::array2d<dlib::rgb_pixel>& image)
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
    // The canvas belongs to the decoder, so its pixels are copied out below while the decoder is
    // still alive.
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || canvas == nullptr)
        throw photo_error("damaged WebP: its first frame cannot be decoded");
    image.set_size(info.canvas_height, info.canvas_width);
    for (long r = 0; r < image.nr(); ++r)
    {
        const std::uint8_t* row = canvas + std::size_t(r) * info.canvas_width * 4;
        for (long c = 0; c < image.nc(); ++c)
        {
            const std::uint8_t* p = row + 4 * c;
            // Alpha is tested only for zero, with no blending: (200, 100, 50, 128) is stored as
            // (200, 100, 50), and (200, 100, 50, 0) as black.
            image[r][c] = p[3] == 0 ? dlib::rgb_pixel(0, 0, 0) : dlib::rgb_pixel(p[0], p[1], p[2]);
        }
    }
}
} // namespace facefinder
