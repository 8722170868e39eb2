#pragma once
// The size of the pictures an HEVC or AV1 stream codes, as its own parameter sets give it: what
// its decoder will allocate, whatever the container around it claims. Read from the bytes that
// libheif hands its decoder: HEVC NAL units each after a 4-byte big-endian length (the parameter
// sets of the hvcC box, then the image's own), AV1 OBUs with their size fields (the av1C box's
// configuration OBUs, then the image's).
//
// THREAD SAFETY: plain functions over the caller's bytes.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace facefinder
{
struct coded_size
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The largest picture (in each direction) that the sequence parameter sets in `data` give
// (pic_width_in_luma_samples, pic_height_in_luma_samples: the size before any cropping).
//   ensures: nullopt when the bytes hold no sequence parameter set that can be read; never throws.
std::optional<coded_size> hevc_coded_size(const std::uint8_t* data, std::size_t size);

// The largest picture (in each direction) that the sequence headers in `data` allow
// (max_frame_width_minus_1 + 1, max_frame_height_minus_1 + 1: no frame of the stream is larger).
//   ensures: nullopt when the bytes hold no sequence header that can be read; never throws.
std::optional<coded_size> av1_coded_size(const std::uint8_t* data, std::size_t size);
} // namespace facefinder
