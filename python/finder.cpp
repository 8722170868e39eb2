/*
 * Searches files or pixels in memory through one path: admission first decides from the size and
 * scales, then the search runs while its bytes are reserved. A refusal becomes an ordinary outcome
 * and the search step is not called. The detector bank belongs to the finder, but the memory
 * budget is shared by all finders in the process.
 */
#include "python/finder.h"

#include "platform/memory_info.h"
#include "tools/detect/memory_budget.h"
#include "tools/detect/photo_admission.h"
#include "tools/detect/run_report.h"

#include <new>

namespace
{
// One budget for every search of the process, whichever finder and thread runs it, as one run of
// facefind detect shares one among its jobs.
memory_budget& process_budget()
{
    // Built on first use; C++ makes this initialisation run once even when several threads arrive
    // together.
    static memory_budget budget(memory_for_searches());
    return budget;
}

// Runs `search` with the admission's memory held, or gives the refusal as the outcome.
template <typename search_step>
photo_outcome admitted_search(const photo_admission& admission, search_step&& search)
{
    if (!admission.refusal.empty())
    {
        photo_outcome refused;
        refused.error = admission.refusal;
        refused.out_of_memory = admission.too_large;
        return refused;
    }
    memory_budget& budget = process_budget();
    budget.reserve(admission.bytes);
    photo_outcome outcome = search();
    budget.release(admission.bytes);
    return outcome;
}
} // namespace

finder::finder(const std::string& models_dir, search_scales scales) : bank(load_run_bank(models_dir, scales))
{
}

search_request finder::request_for(search_scales scales) const
{
    search_request request;
    // The request points into this finder, so it must not outlive it.
    request.bank = &bank;
    request.scales = scales;
    return request;
}

photo_outcome finder::search_file(const std::string& path, search_scales scales) const
{
    const photo_admission admission = admit_photo_file(path, scales, false, process_budget().capacity());
    // The search is passed as a lambda so that it starts after the reservation.
    return admitted_search(admission, [&] { return search_photograph(path, request_for(scales), ""); });
}

photo_outcome finder::search_pixels(const pixel_view& pixels, search_scales scales) const
{
    const photo_admission admission =
        admit_picture(header_of(pixels), scales, false, process_budget().capacity());
    return admitted_search(admission,
                           [&]
                           {
                               dlib::array2d<unsigned char> gray;
                               try
                               {
                                   copy_to_gray(pixels, gray);
                               }
                               catch (const std::bad_alloc&)
                               {
                                   // Returning an outcome here, instead of letting bad_alloc pass,
                                   // lets admitted_search go on to release the reserved bytes.
                                   photo_outcome failed;
                                   failed.error = "out of memory while copying the pixels";
                                   failed.out_of_memory = true;
                                   return failed;
                               }
                               return search_picture(gray, request_for(scales));
                           });
}
