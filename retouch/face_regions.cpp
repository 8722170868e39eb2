#include "retouch/face_regions.h"

#include <cmath>

namespace facefinder
{
namespace
{
// The hair above the brows is more of a face's surroundings than the chin below the mouth.
constexpr double region_raise_per_height = 0.15;
} // namespace

dlib::rectangle hiding_region(const dlib::rectangle& face, double size)
{
    if (face.is_empty())
        return dlib::rectangle();
    const double centre_x = (face.left() + face.right() + 1) / 2.0;
    const double centre_y = (face.top() + face.bottom() + 1) / 2.0 - region_raise_per_height * face.height();
    const double half_width = size * face.width() / 2.0;
    const double half_height = size * face.height() / 2.0;
    return dlib::rectangle(std::lround(centre_x - half_width), std::lround(centre_y - half_height),
                           std::lround(centre_x + half_width) - 1, std::lround(centre_y + half_height) - 1);
}

bool region_contains(const dlib::rectangle& region, region_shape shape, long x, long y)
{
    if (!region.contains(x, y))
        return false;
    if (shape == region_shape::box)
        return true;
    // Pixel centres against the ellipse through the rectangle's edges.
    const double dx = (x + 0.5 - (region.left() + region.right() + 1) / 2.0) / (region.width() / 2.0);
    const double dy = (y + 0.5 - (region.top() + region.bottom() + 1) / 2.0) / (region.height() / 2.0);
    return dx * dx + dy * dy <= 1.0;
}
} // namespace facefinder
