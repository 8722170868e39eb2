// A photograph from outside, as the programs take it: read whole, its header checked, then what the
// search does with what passed: decoding from the same bytes, the EXIF orientation and the turn
// upright. Any bytes give the check's error, the decoder's error or a picture of exactly the size
// the header declared (the memory guard trusts that size), turned as its orientation says; never a
// crash or a report of the sanitizers.

#include "photo_io/orientation.h"
#include "photo_io/photograph.h"
#include "tests/fuzz/fuzz_check.h"

#include <dlib/image_loader/image_loader.h>

#include <optional>
#include <vector>

using namespace facefinder;

namespace
{
// Larger photographs are checked but not decoded, so that an input is a matter of milliseconds;
// the guard that refuses what does not fit in memory is the programs' business, not this target's.
constexpr unsigned long long max_decoded_bytes = 8ull << 20;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::optional<photograph> photo;
    try
    {
        photo.emplace("input", std::vector<unsigned char>(data, data + size));
    }
    catch (const photo_error&)
    {
        return 0;
    }
    const photo_header& header = photo->header();
    fuzz_check(header.width > 0 && header.height > 0 && header.bytes_per_pixel > 0,
               "the header gives a size");
    fuzz_check(photo->orientation() >= 1 && photo->orientation() <= 8, "the orientation is one of the eight");
    if (decoded_pixels(header) * header.bytes_per_pixel > max_decoded_bytes)
        return 0;
    dlib::array2d<unsigned char> gray;
    try
    {
        photo->decode_upright(gray);
    }
    catch (const dlib::image_load_error&)
    {
        return 0;
    }
    catch (const photo_error&) // the decoders of the formats dlib does not read
    {
        return 0;
    }
    const bool sideways = is_sideways(photo->orientation());
    fuzz_check(gray.nc() == long(sideways ? header.height : header.width) &&
                   gray.nr() == long(sideways ? header.width : header.height),
               "the upright picture is the stored one, turned");
    return 0;
}
