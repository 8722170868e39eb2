// The GIF reader (photo_header.h's walk of its blocks, photo_io/detail/gif.h's first frame on the
// canvas) over any bytes.

#include "photo_io/detail/gif.h"
#include "tests/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (facefinder::sniff_photo_format(data, size) != facefinder::photo_format::gif)
        return 0;
    facefinder::fuzz_reader(
        data, size, facefinder::read_photo_header,
        [](const std::uint8_t* bytes, std::size_t length, dlib::array2d<dlib::rgb_pixel>& picture)
        {
            const facefinder::photo_header header = facefinder::read_photo_header(bytes, length);
            facefinder::decode_gif(bytes, length, header.width, header.height, picture);
        });
    return 0;
}
