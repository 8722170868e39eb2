/*
 * Changes the pixels of each face's region in place, by blurring, by averaging blocks or by
 * painting one colour. For each face, hide_faces derives a region, skips it if it misses the
 * image, and turns the face's width into a step that serves as blur radius or block side. The
 * three styles clip to the image and ask region_contains about each pixel before writing it, so
 * pixels outside the shape keep their values. Faces are handled in order, so where regions overlap
 * a later one works on pixels already changed.
 */
#include "retouch/face_hiding.h"

#include <algorithm>
#include <cmath>

namespace facefinder
{
namespace
{
// Three box blurs of one radius come within a few per cent of a Gaussian of sigma ~ radius.
constexpr int box_blur_passes = 3;
// A block side of 1 or a radius of 0 would leave the picture as it was.
constexpr long smallest_step_pixels = 2;

// Running channel totals; a sign of -1 takes out a pixel that was added before.
struct sums
{
    long r = 0, g = 0, b = 0;
    void add(const dlib::rgb_pixel& p, int sign)
    {
        r += sign * p.red;
        g += sign * p.green;
        b += sign * p.blue;
    }
    dlib::rgb_pixel mean(long count) const
    {
        // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 3, not 2. The
        // count must be above 0.
        const auto rounded = [count](long sum)
        { return static_cast<unsigned char>((sum + count / 2) / count); };
        return dlib::rgb_pixel(rounded(r), rounded(g), rounded(b));
    }
};

// One box blur along a line of `count` pixels `stride` apart, the window shrinking at the ends
// (the pixels beyond them are not the region's to borrow from).
void blur_line(dlib::rgb_pixel* line, long count, long stride, long radius,
               std::vector<dlib::rgb_pixel>& scratch)
{
    // Results wait here because the window still has to subtract the original values of pixels it
    // has passed.
    scratch.assign(count, dlib::rgb_pixel());
    sums window;
    long first = 0, last = -1; // the window's pixels: [first, last]
    for (long i = 0; i < count; ++i)
    {
        // Each pixel enters and leaves the window at most once, so the cost does not grow with the
        // radius. With radius 2 and 10 pixels, i = 0 averages pixels 0 to 2 and i = 5 averages 3
        // to 7.
        for (; last < std::min(count - 1, i + radius); ++last)
            window.add(line[(last + 1) * stride], 1);
        for (; first < i - radius; ++first)
            window.add(line[first * stride], -1);
        scratch[i] = window.mean(last - first + 1);
    }
    for (long i = 0; i < count; ++i)
        line[i * stride] = scratch[i];
}

void blur(dlib::array2d<dlib::rgb_pixel>& image, const dlib::rectangle& region, region_shape shape,
          long radius)
{
    // The blur reads the photograph around the region too, so that its edge blends into it.
    const dlib::rectangle area =
        dlib::grow_rect(region, radius * box_blur_passes).intersect(dlib::get_rect(image));
    // Blurring a copy leaves the surrounding pixels in the image untouched. Its margin is three
    // radii because each pass carries colour one radius further.
    dlib::array2d<dlib::rgb_pixel> work(area.height(), area.width());
    for (long y = 0; y < work.nr(); ++y)
        for (long x = 0; x < work.nc(); ++x)
            work[y][x] = image[area.top() + y][area.left() + x];
    std::vector<dlib::rgb_pixel> scratch;
    for (int pass = 0; pass < box_blur_passes; ++pass)
    {
        for (long y = 0; y < work.nr(); ++y)
            blur_line(&work[y][0], work.nc(), 1, radius, scratch);
        // Columns step by a whole row, counted in pixels, hence the division of the row's bytes by
        // the pixel size.
        for (long x = 0; x < work.nc(); ++x)
            blur_line(&work[0][x], work.nr(), work.width_step() / sizeof(dlib::rgb_pixel), radius, scratch);
    }
    const dlib::rectangle inside = region.intersect(area);
    for (long y = inside.top(); y <= inside.bottom(); ++y)
        for (long x = inside.left(); x <= inside.right(); ++x)
            if (region_contains(region, shape, x, y))
                image[y][x] = work[y - area.top()][x - area.left()];
}

// Blocks aligned on the region's top left corner; each block's pixels in the region take their mean.
void pixelate(dlib::array2d<dlib::rgb_pixel>& image, const dlib::rectangle& region, region_shape shape,
              long side)
{
    const dlib::rectangle inside = region.intersect(dlib::get_rect(image));
    // Starts at the region's own corner even when that is negative, so clipping at the image's
    // edge does not shift the grid.
    for (long top = region.top(); top <= inside.bottom(); top += side)
        for (long left = region.left(); left <= inside.right(); left += side)
        {
            const dlib::rectangle block =
                dlib::rectangle(left, top, left + side - 1, top + side - 1).intersect(inside);
            // Blocks wholly above or left of the image come out empty.
            if (block.is_empty())
                continue;
            sums total;
            long count = 0;
            for (long y = block.top(); y <= block.bottom(); ++y)
                for (long x = block.left(); x <= block.right(); ++x)
                    if (region_contains(region, shape, x, y))
                    {
                        total.add(image[y][x], 1);
                        ++count;
                    }
            // No pixel of this block belongs to the shape, and the mean would divide by zero.
            if (count == 0)
                continue;
            // Taken before any pixel of the block is overwritten.
            const dlib::rgb_pixel mean = total.mean(count);
            for (long y = block.top(); y <= block.bottom(); ++y)
                for (long x = block.left(); x <= block.right(); ++x)
                    if (region_contains(region, shape, x, y))
                        image[y][x] = mean;
        }
}

void cover(dlib::array2d<dlib::rgb_pixel>& image, const dlib::rectangle& region, region_shape shape,
           dlib::rgb_pixel fill)
{
    const dlib::rectangle inside = region.intersect(dlib::get_rect(image));
    for (long y = inside.top(); y <= inside.bottom(); ++y)
        for (long x = inside.left(); x <= inside.right(); ++x)
            if (region_contains(region, shape, x, y))
                image[y][x] = fill;
}
} // namespace

bool valid_hiding_settings(const hiding_settings& settings)
{
    // An infinite size would pass the comparison with 0, so finiteness is tested separately.
    return std::isfinite(settings.size) && settings.size > 0 && std::isfinite(settings.strength) &&
           settings.strength > 0 && settings.strength <= 1;
}

long hiding_step_pixels(long face_width, double strength)
{
    // Strength 0.1 gives 20 for a face 200 wide; for one 12 wide it rounds to 1 and is raised to
    // 2.
    return std::max(smallest_step_pixels, std::lround(strength * face_width));
}

void hide_faces(dlib::array2d<dlib::rgb_pixel>& image, const std::vector<dlib::rectangle>& faces,
                const hiding_settings& settings)
{
    for (const dlib::rectangle& face : faces)
    {
        const dlib::rectangle region = hiding_region(face, settings.size);
        if (region.intersect(dlib::get_rect(image)).is_empty())
            continue;
        // Measured on the face, not the region, so changing the size setting does not alter the
        // coarseness. The cover style has no use for it.
        const long step = hiding_step_pixels(face.width(), settings.strength);
        switch (settings.style)
        {
        case hiding_style::blur:
            blur(image, region, settings.shape, step);
            break;
        case hiding_style::pixelate:
            pixelate(image, region, settings.shape, step);
            break;
        case hiding_style::cover:
            cover(image, region, settings.shape, settings.fill);
            break;
        }
    }
}
} // namespace facefinder
