/*
 * Maps between stored pixels and their upright view for the eight EXIF orientations. stored_point
 * holds the whole geometry: turn uses it to fetch each upright pixel, and stored_rectangle to
 * carry over two corners of a box. The opposite direction has no formulas of its own, but runs
 * stored_rectangle with the undoing code.
 */
#include "photo_io/orientation.h"

#include <algorithm>
#include <stdexcept>

namespace facefinder
{
namespace
{
constexpr unsigned first_code = 1;
constexpr unsigned last_code = 8;
constexpr unsigned first_sideways_code = 5;

// The orientation whose turn undoes the turn of `orientation`: the quarter turns undo each other;
// the mirrors and the half turn undo themselves.
unsigned undoing(unsigned orientation)
{
    constexpr unsigned clockwise = 6, anticlockwise = 8;
    return orientation == clockwise ? anticlockwise : orientation == anticlockwise ? clockwise : orientation;
}

void require_code(unsigned orientation)
{
    if (orientation < first_code || orientation > last_code)
        throw std::invalid_argument("an EXIF orientation outside 1 to 8");
}

// The stored pixel shown at column u, row v of the upright view; the stored image is
// `width` x `height`.
dlib::point stored_point(unsigned orientation, long u, long v, long width, long height)
{
    // For example, code 6 on a stored image 4 wide and 3 high has an upright view 3 wide and 4
    // high: upright (0, 0) comes from stored (0, 2), the bottom left, and upright (2, 3) from
    // stored (3, 0), the top right.
    switch (orientation)
    {
    case 2:
        return {width - 1 - u, v};
    case 3:
        return {width - 1 - u, height - 1 - v};
    case 4:
        return {u, height - 1 - v};
    case 5:
        return {v, u};
    case 6:
        return {v, height - 1 - u};
    case 7:
        return {width - 1 - v, height - 1 - u};
    case 8:
        return {width - 1 - v, u};
    default:
        return {u, v};
    }
}

template <typename pixel> void turn(dlib::array2d<pixel>& image, unsigned orientation)
{
    require_code(orientation);
    if (orientation == first_code)
        return;
    const long width = image.nc(), height = image.nr();
    // array2d takes rows first, so a sideways picture gets its stored width as the row count.
    dlib::array2d<pixel> upright(is_sideways(orientation) ? width : height,
                                 is_sideways(orientation) ? height : width);
    for (long v = 0; v < upright.nr(); ++v)
        for (long u = 0; u < upright.nc(); ++u)
        {
            const dlib::point p = stored_point(orientation, u, v, width, height);
            upright[v][u] = image[p.y()][p.x()];
        }
    // The result is built apart, since writing in place would overwrite pixels still to be read;
    // if its allocation throws, the caller's image is unchanged.
    dlib::swap(image, upright);
}
} // namespace

bool is_sideways(unsigned orientation)
{
    // There is no upper limit here; turn and stored_rectangle check the range before they ask.
    return orientation >= first_sideways_code;
}

void turn_upright(dlib::array2d<unsigned char>& image, unsigned orientation)
{
    turn(image, orientation);
}

void turn_upright(dlib::array2d<dlib::rgb_pixel>& image, unsigned orientation)
{
    turn(image, orientation);
}

dlib::rectangle stored_rectangle(const dlib::rectangle& upright_box, unsigned orientation, long upright_width,
                                 long upright_height)
{
    require_code(orientation);
    if (upright_box.is_empty() || orientation == first_code)
        return upright_box;
    // stored_point wants the stored size, so the upright sides are swapped back for codes 5 to 8.
    const long width = is_sideways(orientation) ? upright_height : upright_width;
    const long height = is_sideways(orientation) ? upright_width : upright_height;
    const dlib::point a = stored_point(orientation, upright_box.left(), upright_box.top(), width, height);
    const dlib::point b = stored_point(orientation, upright_box.right(), upright_box.bottom(), width, height);
    // A turn can exchange the corners' order. With code 6 and an upright view 3 x 4, the box from
    // (0, 0) to (1, 0) gives the points (0, 2) and (0, 1), hence the rectangle (0, 1) to (0, 2),
    // both edges included.
    return dlib::rectangle(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()),
                           std::max(a.y(), b.y()));
}

// An orientation out of range passes through undoing unchanged, so stored_rectangle's check still
// throws for it.
dlib::rectangle upright_rectangle(const dlib::rectangle& stored_box, unsigned orientation, long stored_width,
                                  long stored_height)
{
    // The stored pixels are the upright view of the upright pixels turned back.
    return stored_rectangle(stored_box, undoing(orientation), stored_width, stored_height);
}
} // namespace facefinder
