// The BMP reader (photo_io/detail/bmp.h) over any bytes.

#include "photo_io/detail/bmp.h"
#include "tests/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    facefinder::fuzz_reader(data, size, facefinder::read_bmp_header, facefinder::decode_bmp);
    return 0;
}
