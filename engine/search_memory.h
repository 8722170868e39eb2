#pragma once
// How much memory the search of a photograph will need, known from its header before anything is
// decoded: the window and the batch tool refuse a photograph that cannot fit instead of being
// killed halfway through it.

#include "engine/detector_bank.h"
#include "engine/photo_header.h"

#include <cstdint>
#include <string>

// Estimated peak bytes of decoding and searching one photograph at `scales`, measured on the
// engine: the working image is enlarged in place to x2 and x4, and each scale's FHOG pyramid is
// built over the enlarged image.
std::uint64_t search_bytes(const photo_header& header, search_scales scales);

// "too large to search: the x2 search of its 4000x3000 pixels needs about 1.4 GB of memory,
// 1.0 GB is allowed": the reason a caller gives, followed by its own advice.
std::string too_large_text(const photo_header& header, search_scales scales, std::uint64_t needed_bytes,
                           std::uint64_t allowed_bytes);
