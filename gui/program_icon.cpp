/*
 * Rasterises a small fixed drawing by point sampling. For each pixel a grid of sample points is
 * mapped to drawing units, color_at picks the topmost shape under each point through the geometric
 * tests, and the hits are averaged into one packed value. Coverage goes into alpha alone, so the
 * colour of an edge pixel is not darkened by the empty samples beside it.
 */
#include "gui/program_icon.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace facefinder
{
namespace
{
// The shapes of desktop/facefinder.svg, in its 64 x 64 units, bottom to top.
constexpr double svg_side = 64;
constexpr unsigned samples_per_axis = 4;

struct rgb
{
    double r, g, b;
};
constexpr rgb frame_color{0x4a, 0x6f, 0xa5};
constexpr rgb sky_color{0xcf, 0xe0, 0xf3};
constexpr rgb hills_color{0x7e, 0xa8, 0x6b};
constexpr rgb skin_color{0xf2, 0xc9, 0xa0};
constexpr rgb eye_color{0x3b, 0x2a, 0x20};
constexpr rgb box_color{0xe0, 0x20, 0x1b};

struct point
{
    double x, y;
};
constexpr point hills[] = {{7, 53}, {22, 36}, {31, 45}, {42, 31}, {57, 47}, {57, 53}};

bool in_rounded_rect(point p, double left, double top, double width, double height, double radius)
{
    if (p.x < left || p.x > left + width || p.y < top || p.y > top + height)
        return false;
    // How far p lies past the centre line of the nearest corner arc, 0 between them; only where
    // both are positive can the corner cut p off. In the frame, (4.5, 8.5) gives 3.5 and 3.5: 24.5
    // exceeds 16, so it is outside.
    const double dx = std::max({left + radius - p.x, 0.0, p.x - (left + width - radius)});
    const double dy = std::max({top + radius - p.y, 0.0, p.y - (top + height - radius)});
    return dx * dx + dy * dy <= radius * radius;
}

bool in_circle(point p, point centre, double radius)
{
    return (p.x - centre.x) * (p.x - centre.x) + (p.y - centre.y) * (p.y - centre.y) <= radius * radius;
}

// Even-odd rule.
bool in_polygon(point p)
{
    bool inside = false;
    // j trails i by one and starts at the last corner, so the closing edge is tested too.
    for (std::size_t i = 0, j = std::size(hills) - 1; i < std::size(hills); j = i++)
    {
        const point a = hills[i];
        const point b = hills[j];
        // A level edge fails the first test, so the division never meets b.y == a.y.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

// The square outline of the red box: 26 units wide at x 19, y 15, its stroke 2.5 units across the edge.
bool on_box(point p)
{
    constexpr double left = 19, top = 15, side = 26, half_stroke = 1.25;
    const bool in_outer = p.x >= left - half_stroke && p.x <= left + side + half_stroke &&
                          p.y >= top - half_stroke && p.y <= top + side + half_stroke;
    const bool in_inner = p.x > left + half_stroke && p.x < left + side - half_stroke &&
                          p.y > top + half_stroke && p.y < top + side - half_stroke;
    return in_outer && !in_inner;
}

// The colour at `p` (svg units), or nothing when `p` is outside the frame.
const rgb* color_at(point p)
{
    // Tested top to bottom, first hit wins: the eyes lie inside the face circle and would vanish
    // if the skin came first.
    if (on_box(p))
        return &box_color;
    if (in_circle(p, {28, 26}, 1.6) || in_circle(p, {36, 26}, 1.6))
        return &eye_color;
    if (in_circle(p, {32, 28}, 11))
        return &skin_color;
    if (in_polygon(p))
        return &hills_color;
    if (in_rounded_rect(p, 7, 11, 50, 42, 2))
        return &sky_color;
    if (in_rounded_rect(p, 4, 8, 56, 48, 4))
        return &frame_color;
    return nullptr;
}

std::uint32_t channel(double sum, unsigned covered)
{
    // covered must not be 0. With 8 of 16 samples hit, alpha is 127.5, rounded to 128.
    return static_cast<std::uint32_t>(std::lround(sum / covered));
}
} // namespace

std::vector<std::uint32_t> program_icon(unsigned side)
{
    std::vector<std::uint32_t> pixels;
    pixels.reserve(std::size_t(side) * side);
    // At side 32 a sample is 64 / 128 = 0.5 units wide; the 0.5 added below puts each point in the
    // middle of its cell.
    const double units_per_sample = svg_side / (side * samples_per_axis);
    for (unsigned row = 0; row < side; ++row)
        for (unsigned column = 0; column < side; ++column)
        {
            rgb sum{0, 0, 0};
            unsigned covered = 0;
            for (unsigned sy = 0; sy < samples_per_axis; ++sy)
                for (unsigned sx = 0; sx < samples_per_axis; ++sx)
                {
                    const point p{((column * samples_per_axis + sx) + 0.5) * units_per_sample,
                                  ((row * samples_per_axis + sy) + 0.5) * units_per_sample};
                    if (const rgb* c = color_at(p))
                    {
                        sum.r += c->r;
                        sum.g += c->g;
                        sum.b += c->b;
                        ++covered;
                    }
                }
            // Without a hit there is no colour to average, and the division by covered must be
            // skipped.
            if (!covered)
            {
                pixels.push_back(0);
                continue;
            }
            const std::uint32_t alpha = channel(255.0 * covered, samples_per_axis * samples_per_axis);
            pixels.push_back(alpha << 24 | channel(sum.r, covered) << 16 | channel(sum.g, covered) << 8 |
                             channel(sum.b, covered));
        }
    return pixels;
}
} // namespace facefinder
