#include "batch/searcher.h"

#include "batch/admission.h"
#include "batch/journal_record.h"
#include "batch/memory_budget.h"
#include "platform/memory_info.h"

#include <limits>
#include <new>

namespace facefinder
{
namespace
{
// One budget for every search of the process, whichever searcher and thread runs it.
memory_budget& process_budget()
{
    // Built at the first search, once even if several threads arrive together; its size is fixed
    // from then on.
    static memory_budget budget(memory_for_searches());
    return budget;
}
} // namespace

searcher::searcher(const std::string& models_dir, search_scales scales) : bank(models_dir, scales) {}

search_request searcher::request_for(search_scales scales, double min_confidence,
                                     std::uint64_t max_pixels) const
{
    search_request request;
    request.bank = &bank;
    request.scales = scales;
    request.min_confidence = min_confidence;
    request.max_pixels = max_pixels;
    return request;
}

photo_outcome searcher::search_file(const std::string& path, search_scales scales, double min_confidence,
                                    std::uint64_t max_pixels) const
{
    // The process budget is never cancelled, so a search always comes back.
    return *search_photograph(path, request_for(scales, min_confidence, max_pixels), process_budget());
}

photo_outcome searcher::search_pixels(const pixel_view& pixels, search_scales scales,
                                      double min_confidence) const
{
    photo_outcome outcome;
    memory_budget& budget = process_budget();
    // Pixels in memory are decoded already: only the memory of their search is weighed.
    constexpr std::uint64_t any_pixels = std::numeric_limits<std::uint64_t>::max();
    if ((outcome.refusal = check_fits(header_of(pixels), scales, false, budget.capacity(), any_pixels)))
    {
        outcome.failure = photo_failure::too_large;
        return outcome;
    }
    const std::optional<memory_hold> held = budget.hold(search_bytes(header_of(pixels), scales));
    dlib::array2d<unsigned char> gray;
    try
    {
        copy_to_gray(pixels, gray);
    }
    catch (const std::bad_alloc&)
    {
        outcome.failure = photo_failure::out_of_memory;
        outcome.step = search_step::reading;
        return outcome;
    }
    return search_gray_in_place(gray, request_for(scales, min_confidence));
}

std::string searcher::fingerprint() const
{
    return detector_fingerprint(bank);
}
} // namespace facefinder
