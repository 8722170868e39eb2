#pragma once
// Searches for a library's callers (the Python module, the installed C++ library): one detector
// bank, built once, searched by any number of threads; every photograph admitted by the batch
// layer's rule (its header read and its search's memory held from one budget for the whole process
// before anything is decoded), so they find the same faces and refuse the same photographs as
// facefind and the window.
//
// THREAD SAFETY: a searcher is immutable once built; any number of threads may search with it.

#include "batch/photo_search.h"
#include "batch/pixel_view.h"
#include "engine/detector_bank.h"

#include <string>

namespace facefinder
{
class searcher
{
public:
    // Reads the detector files `scales` needs from `models_dir`.
    //   throws: as detector_bank's constructor.
    searcher(const std::string& models_dir, search_scales scales);

    // The scales this searcher can search: x1 always, the others as built.
    search_scales scales() const { return bank.scales(); }

    // detector_fingerprint of its bank.
    std::string fingerprint() const;

    // Searches the photograph file `path` at `scales`, keeping faces scoring at least
    // `min_confidence`; a photograph decoding to more than `max_pixels` is refused.
    //   requires: `scales` within scales().
    //   ensures:  as search_photograph; never throws.
    photo_outcome search_file(const std::string& path, search_scales scales, double min_confidence,
                              std::uint64_t max_pixels = default_max_pixels) const;

    // Searches pixels in memory, admitted by their size as a photograph is.
    //   requires: `scales` within scales(); pixels.rows, pixels.columns > 0.
    //   ensures:  as search_file.
    photo_outcome search_pixels(const pixel_view& pixels, search_scales scales, double min_confidence) const;

private:
    search_request request_for(search_scales scales, double min_confidence,
                               std::uint64_t max_pixels = default_max_pixels) const;

    detector_bank bank;
};
} // namespace facefinder
