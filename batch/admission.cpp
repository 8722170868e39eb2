#include "batch/admission.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace facefinder
{
namespace
{
// Peak bytes per pixel of the largest image searched (the photograph enlarged to the largest
// scale): the 8-bit working image, the enlargement's temporary copy, the image pyramid and the
// 31 float FHOG planes of every level, and the pyramid's work arrays, which live until its last
// level is done. Peak resident sizes measured with /usr/bin/time, less the 15 MB of a search of a
// tiny photograph, came to 9.1 to 10.0 bytes (3 and 12 megapixel photographs, x1, x2 and x4); the
// margin covers the allocator keeping freed blocks when searches run side by side.
constexpr double search_bytes_per_scaled_pixel = 12.0;
// Detector bank, thread stacks and the program itself.
constexpr std::uint64_t fixed_search_bytes = 64ull << 20;
// Drawing keeps the colour copy (3 bytes a pixel) while the encoder works on it.
constexpr double draw_bytes_per_pixel = 3.0 * 2;
constexpr double bytes_per_gigabyte = 1024.0 * 1024 * 1024;

std::uint64_t scale_area_factor(search_scales scales)
{
    if (scales.find_very_small)
        return 16;
    return scales.find_small ? 4 : 1;
}

std::string gigabytes(std::uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", bytes / bytes_per_gigabyte);
    return text;
}

std::string megapixels(std::uint64_t pixels)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.1f megapixels", pixels / 1e6);
    return text;
}

// `bytes` as a whole number; the largest one for more (2^31 x 2^31 pixels need 2^67 bytes: a plain
// conversion of so large a double is undefined, and gave 0 here, as if the search needed nothing).
std::uint64_t saturated_bytes(double bytes)
{
    constexpr double beyond_whole_numbers = 18446744073709551616.0; // 2^64
    return bytes >= beyond_whole_numbers ? std::numeric_limits<std::uint64_t>::max()
                                         : static_cast<std::uint64_t>(bytes);
}

std::string largest_scale(search_scales scales)
{
    if (scales.find_very_small)
        return "x4 search";
    return scales.find_small ? "x2 search" : "search";
}
} // namespace

std::uint64_t search_bytes(const photo_header& header, search_scales scales, bool draw)
{
    const double pixels = static_cast<double>(header.width) * header.height;
    const double decode = static_cast<double>(decoded_pixels(header)) * (header.bytes_per_pixel + 1);
    const double search = pixels * scale_area_factor(scales) * search_bytes_per_scaled_pixel;
    // Decoding and searching follow one another; the decoder's buffer is gone before the search.
    const double searching = static_cast<double>(fixed_search_bytes) + std::max(decode, search);
    return saturated_bytes(std::max(searching, draw ? pixels * draw_bytes_per_pixel : 0.0));
}

std::optional<too_large> check_fits(const photo_header& header, search_scales scales, bool draw,
                                    std::uint64_t allowed_bytes, std::uint64_t max_pixels)
{
    const std::uint64_t needed = search_bytes(header, scales, draw);
    if (needed > allowed_bytes)
        return too_large{header.width, header.height, scales, needed, allowed_bytes};
    const std::uint64_t pixels = decoded_pixels(header);
    if (pixels > max_pixels)
        return too_large{header.width, header.height, scales, needed, allowed_bytes, pixels, max_pixels};
    return std::nullopt;
}

std::string describe(const too_large& refusal)
{
    if (refusal.allowed_pixels != 0)
    {
        const bool cropped = refusal.pixels > std::uint64_t(refusal.width) * refusal.height;
        return "too large to search: its " + std::to_string(refusal.width) + "x" +
               std::to_string(refusal.height) + " pixels " + (cropped ? "are decoded from " : "are ") +
               megapixels(refusal.pixels) + ", more than the " + megapixels(refusal.allowed_pixels) +
               " allowed";
    }
    return "too large to search: the " + largest_scale(refusal.scales) + " of its " +
           std::to_string(refusal.width) + "x" + std::to_string(refusal.height) + " pixels needs " +
           (refusal.needed_bytes == std::numeric_limits<std::uint64_t>::max() ? "more than " : "about ") +
           gigabytes(refusal.needed_bytes) + " of memory, " + gigabytes(refusal.allowed_bytes) +
           " is allowed";
}
} // namespace facefinder
