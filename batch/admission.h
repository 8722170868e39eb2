#pragma once
// Whether a photograph may be searched, decided from its header before anything is decoded: how
// much memory its search will need at its peak, and whether that fits in the budget. The window,
// facefind and Python admit photographs by this one rule, and each words a refusal itself from
// the figures here.
//
// THREAD SAFETY: plain functions over values.

#include "engine/detector_bank.h"
#include "photo_io/photo_header.h"

#include <cstdint>
#include <optional>
#include <string>

namespace facefinder
{
// The most pixels a photograph may decode to unless the caller allows more. 200 million admit
// every camera's photographs (the largest, of 200-megapixel phone sensors, are 16320x12240) and
// panoramas of usual sizes, and refuse the 16384x16384 (268 megapixels) that a WebP of a few
// bytes can claim. Pillow warns above 89 and refuses above 179 megapixels; Debian's ImageMagick
// policy stops at 128: both would refuse photographs that cameras make.
constexpr std::uint64_t default_max_pixels = 200'000'000;

// A photograph whose search could never fit in the memory allowed, or that has more pixels than
// allowed, with the figures that say so.
struct too_large
{
    std::uint32_t width = 0; // of the photograph as stored
    std::uint32_t height = 0;
    search_scales scales;
    std::uint64_t needed_bytes = 0;
    std::uint64_t allowed_bytes = 0;
    // Refused for its pixels (its memory fits) when allowed_pixels is not 0: the pixels it decodes
    // to (decoded_pixels) and the most allowed.
    std::uint64_t pixels = 0;
    std::uint64_t allowed_pixels = 0;
};

// Estimated peak bytes of decoding and searching one photograph at `scales`, measured on the
// engine: the working image is enlarged in place to x2 and x4, and each scale's FHOG pyramid is
// built over the enlarged image. With `draw`, the bytes of drawing its picture when they are more
// (the picture is drawn after the search has freed its images).
//   ensures: the largest std::uint64_t when they are more.
std::uint64_t search_bytes(const photo_header& header, search_scales scales, bool draw = false);

// The photograph's refusal when search_bytes(header, scales, draw) exceeds `allowed_bytes`, or
// else when it decodes to more than `max_pixels` (decoded_pixels).
//   ensures: nullopt when the search fits and its pixels are allowed.
std::optional<too_large> check_fits(const photo_header& header, search_scales scales, bool draw,
                                    std::uint64_t allowed_bytes,
                                    std::uint64_t max_pixels = default_max_pixels);

// "too large to search: the x2 search of its 4000x3000 pixels needs about 1.4 GB of memory,
// 1.0 GB is allowed", or "too large to search: its 16384x16384 pixels are 268.4 megapixels,
// more than the 200.0 allowed": the refusal's figures in words, to which each front end adds its
// own advice.
std::string describe(const too_large& refusal);
} // namespace facefinder
