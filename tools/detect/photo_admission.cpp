/*
 * Compares a picture's estimated peak memory with the run's capacity, using only its header, and
 * yields either the bytes to reserve or a refusal text.
 */
#include "tools/detect/photo_admission.h"

#include "tools/detect/memory_budget.h"

#include <stdexcept>

namespace
{
// Advice names the costliest enlargement still switched on; with both off, only a larger budget
// helps.
std::string refusal_text(const photo_header& header, search_scales scales, std::uint64_t needed,
                         std::uint64_t allowed)
{
    const std::string advice = scales.find_very_small ? "leave out --very-small, or raise --max-memory"
                               : scales.find_small    ? "add --no-small, or raise --max-memory"
                                                      : "raise --max-memory";
    return too_large_text(header, scales, needed, allowed) + " (" + advice + ")";
}
} // namespace

photo_admission admit_picture(const photo_header& header, search_scales scales, bool draw,
                              std::uint64_t capacity_bytes)
{
    photo_admission admission;
    const std::uint64_t needed = batch_search_bytes(header, scales, draw);
    // A need equal to the capacity is admitted, matching memory_budget::reserve, which throws only
    // above it.
    admission.too_large = needed > capacity_bytes;
    if (admission.too_large)
        admission.refusal = refusal_text(header, scales, needed, capacity_bytes);
    else
        admission.bytes = needed;
    return admission;
}

photo_admission admit_photo_file(const std::string& photo, search_scales scales, bool draw,
                                 std::uint64_t capacity_bytes)
{
    try
    {
        return admit_picture(read_photo_header(photo), scales, draw, capacity_bytes);
    }
    catch (const std::exception& e)
    {
        // too_large stays false and bytes 0, so callers can tell an unreadable header from a
        // search that does not fit.
        photo_admission refused;
        refused.refusal = e.what();
        return refused;
    }
}
