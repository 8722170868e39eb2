#pragma once
// The program's icon as pixels, for the window manager (_NET_WM_ICON): the picture of the
// installed desktop/facefinder.svg (a photograph with a face in a red box) drawn at any size, its
// smile left out.

#include <cstdint>
#include <vector>

namespace facefinder
{
// The icon `side` x `side` pixels, row by row from the top-left, each 0xAARRGGBB (straight alpha;
// outside the photograph's rounded frame fully transparent), edges smoothed by 4 x 4 samples a pixel.
//   requires: side > 0.
std::vector<std::uint32_t> program_icon(unsigned side);
} // namespace facefinder
