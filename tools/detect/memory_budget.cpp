#include "tools/detect/memory_budget.h"

#include "platform/memory_info.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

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
// Searches may hold this share of the memory available at start; the rest is for everyone else.
constexpr double default_memory_share = 0.75;

std::uint64_t scale_area_factor(search_scales scales)
{
    if (scales.find_very_small)
        return 16;
    return scales.find_small ? 4 : 1;
}
} // namespace

std::uint64_t search_bytes(const photo_header& header, search_scales scales, bool draw)
{
    const double pixels = static_cast<double>(header.width) * header.height;
    const double decode = pixels * (header.bytes_per_pixel + 1);
    const double search = pixels * scale_area_factor(scales) * search_bytes_per_scaled_pixel;
    const double drawing = draw ? pixels * draw_bytes_per_pixel : 0;
    // Decoding, searching and drawing follow one another; each frees its images before the next.
    return fixed_search_bytes + static_cast<std::uint64_t>(std::max({decode, search, drawing}));
}

std::uint64_t default_memory_budget()
{
    const std::uint64_t available = available_memory_bytes();
    // Nothing known about the machine's memory: no budget is better than refusing everything.
    if (available == 0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(available * default_memory_share);
}

bool memory_budget::reserve(std::uint64_t bytes)
{
    if (bytes > capacity_bytes)
        throw std::invalid_argument("a reservation larger than the whole memory budget");
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return cancelled || held_bytes + bytes <= capacity_bytes; });
    if (cancelled)
        return false;
    held_bytes += bytes;
    return true;
}

void memory_budget::release(std::uint64_t bytes)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        held_bytes -= bytes;
    }
    changed.notify_all();
}

void memory_budget::cancel()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        cancelled = true;
    }
    changed.notify_all();
}
