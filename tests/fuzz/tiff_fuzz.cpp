// The TIFF reader (photo_io/detail/tiff.h, over libtiff) over any bytes; its orientation is always
// one of the eight.

#include "photo_io/detail/tiff.h"
#include "tests/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const unsigned orientation = facefinder::read_tiff_orientation(data, size);
    facefinder::fuzz_check(orientation >= 1 && orientation <= 8, "the orientation is one of the eight");
    facefinder::fuzz_reader(data, size, facefinder::read_tiff_header, facefinder::decode_tiff);
    return 0;
}
