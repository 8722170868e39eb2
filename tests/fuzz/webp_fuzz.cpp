// Animated WebP (photo_header.h's header and frame count, photo_io/detail/webp.h's first
// frame) over any bytes; still ones are dlib's to decode.

#include "photo_io/detail/webp.h"
#include "tests/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (facefinder::sniff_photo_format(data, size) != facefinder::photo_format::webp)
        return 0;
    facefinder::fuzz_reader(
        data, size,
        [](const std::uint8_t* bytes, std::size_t length)
        {
            const facefinder::photo_header header = facefinder::read_photo_header(bytes, length);
            if (!header.animated)
                throw facefinder::photo_error("a still WebP");
            return header;
        },
        facefinder::decode_first_webp_frame);
    return 0;
}
