#pragma once
// What every reader of one photograph format promises for any bytes: its header's error, or a
// header with a size, and then the decoder's error or a picture of exactly that size (the memory
// guard trusts that size); never a crash, a hang or a report of the sanitizers. Running out of
// memory (std::bad_alloc, as the libraries report it) is an error like the others.

#include "photo_io/photo_header.h"
#include "tests/fuzz/fuzz_check.h"

#include <dlib/array2d.h>
#include <dlib/pixel.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace facefinder
{
// Larger pictures are checked but not decoded, so that an input is a matter of milliseconds.
constexpr unsigned long long largest_fuzzed_picture_bytes = 8ull << 20;

template <typename read_header_type, typename decode_type>
void fuzz_reader(const std::uint8_t* data, std::size_t size, read_header_type&& read_header,
                 decode_type&& decode)
{
    photo_header header;
    try
    {
        header = read_header(data, size);
    }
    catch (const photo_error&)
    {
        return;
    }
    catch (const std::bad_alloc&)
    {
        return;
    }
    fuzz_check(header.width > 0 && header.height > 0 && header.bytes_per_pixel > 0,
               "the header gives a size");
    if (3ull * decoded_pixels(header) > largest_fuzzed_picture_bytes)
        return;
    dlib::array2d<dlib::rgb_pixel> picture;
    try
    {
        decode(data, size, picture);
    }
    catch (const photo_error&)
    {
        return;
    }
    catch (const std::bad_alloc&)
    {
        return;
    }
    fuzz_check(picture.nc() == long(header.width) && picture.nr() == long(header.height),
               "the picture is of the size the header gives");
}
} // namespace facefinder
