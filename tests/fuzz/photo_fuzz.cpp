// A photograph from outside, as the programs take it: the header check first, then what the search
// does with what passed: dlib's decoding, the EXIF orientation and the turn upright. Any bytes give
// the check's error, the decoder's error or a picture of exactly the size the header declared (the
// memory guard trusts that size), turned as its orientation says; never a crash or a report of the
// sanitizers.

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/input_file.h"
#include "engine/orientation.h"
#include "engine/photo_header.h"

#include <dlib/image_io.h>

#include <stdexcept>

namespace
{
// Larger photographs are checked but not decoded, so that an input is a matter of milliseconds;
// the guard that refuses what does not fit in memory is the programs' business, not this target's.
constexpr unsigned long long max_decoded_bytes = 8ull << 20;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static input_file file;
    file.hold(data, size);
    photo_header header;
    try
    {
        header = read_photo_header(file.path());
    }
    catch (const std::runtime_error&)
    {
        return 0;
    }
    fuzz_check(header.width > 0 && header.height > 0 && header.bytes_per_pixel > 0, "the header gives a size");
    if (1ull * header.width * header.height * header.bytes_per_pixel > max_decoded_bytes)
        return 0;
    dlib::array2d<unsigned char> gray;
    try
    {
        dlib::load_image(gray, file.path());
    }
    catch (const dlib::image_load_error&)
    {
        return 0;
    }
    fuzz_check(gray.nc() == long(header.width) && gray.nr() == long(header.height),
               "the decoded picture has the size its header declared");
    const unsigned orientation = read_exif_orientation(file.path());
    fuzz_check(orientation >= 1 && orientation <= 8, "the orientation is one of the eight");
    turn_upright(gray, orientation);
    const bool on_its_side = orientation >= 5;
    fuzz_check(gray.nc() == long(on_its_side ? header.height : header.width) &&
                   gray.nr() == long(on_its_side ? header.width : header.height),
               "the upright picture is the stored one, turned");
    return 0;
}
