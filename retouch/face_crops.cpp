/*
 * Works out which part of a picture to cut for a face and copies those pixels out, so the settings
 * are checked first, the rectangle computed next and the copy made last.
 */
#include "retouch/face_crops.h"

#include <algorithm>
#include <cmath>

namespace facefinder
{
bool valid_crop_settings(const crop_settings& settings)
{
    return std::isfinite(settings.margin) && settings.margin >= 0;
}

dlib::rectangle crop_rectangle(const dlib::rectangle& face, const crop_settings& settings, long width,
                               long height)
{
    if (face.is_empty())
        return dlib::rectangle();
    // Rounded to whole pixels: a 40 x 60 face with margin 0.25 gains 10 on each side and 15 above
    // and below, giving 60 x 90.
    const long across = std::lround(settings.margin * face.width());
    const long down = std::lround(settings.margin * face.height());
    dlib::rectangle area(face.left() - across, face.top() - down, face.right() + across,
                         face.bottom() + down);
    if (settings.square)
    {
        const long side = std::max(area.width(), area.height());
        // The casts keep the subtraction signed. An odd pixel goes right or down: width 4 grown to
        // 7 gains 1 left, 2 right.
        const long left = area.left() - (side - static_cast<long>(area.width())) / 2;
        const long top = area.top() - (side - static_cast<long>(area.height())) / 2;
        area = dlib::rectangle(left, top, left + side - 1, top + side - 1);
    }
    // Clipping comes last, so a square crop at the picture's edge may end up oblong.
    return area.intersect(dlib::rectangle(0, 0, width - 1, height - 1));
}

void crop_pixels(const dlib::array2d<dlib::rgb_pixel>& image, const dlib::rectangle& area,
                 dlib::array2d<dlib::rgb_pixel>& crop)
{
    crop.set_size(area.height(), area.width());
    for (long y = 0; y < crop.nr(); ++y)
        for (long x = 0; x < crop.nc(); ++x)
            crop[y][x] = image[area.top() + y][area.left() + x];
}
} // namespace facefinder
