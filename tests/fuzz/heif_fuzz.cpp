// The HEIC and AVIF reader (photo_io/detail/heif.h, over libheif) over any bytes.

#include "photo_io/detail/heif.h"
#include "tests/fuzz/reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    facefinder::fuzz_reader(data, size, facefinder::read_heif_header, facefinder::decode_heif);
    return 0;
}
