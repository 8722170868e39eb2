#include "tools/detect/memory_budget.h"

#include <algorithm>
#include <stdexcept>

namespace
{
// Drawing keeps the colour copy (3 bytes a pixel) while the encoder works on it.
constexpr double draw_bytes_per_pixel = 3.0 * 2;
} // namespace

std::uint64_t batch_search_bytes(const photo_header& header, search_scales scales, bool draw)
{
    const double pixels = static_cast<double>(header.width) * header.height;
    // The picture is drawn after the search has freed its images.
    return std::max(search_bytes(header, scales),
                    draw ? static_cast<std::uint64_t>(pixels * draw_bytes_per_pixel) : 0);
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
