#pragma once
// Grayscale pixels in memory someone else owns: `rows` rows of `cols` bytes, row r starting at
// data + r * stride. The pyramid keeps its level images in two reused buffers through these views.
// The const view has dlib's generic image interface, so dlib's image routines can read it.

#include <dlib/array2d.h>
#include <dlib/image_processing/generic_image.h>

namespace facefinder
{
template <typename Byte> struct basic_gray_view
{
    using pixel_type = unsigned char;

    Byte* data = nullptr;
    long rows = 0;
    long cols = 0;
    long stride = 0;

    Byte* operator[](long r) const { return data + r * stride; }
    long nr() const { return rows; }
    long nc() const { return cols; }
};

using gray_view = basic_gray_view<const unsigned char>;
using mutable_gray_view = basic_gray_view<unsigned char>;

inline gray_view read_only(const mutable_gray_view& img)
{
    return {img.data, img.rows, img.cols, img.stride};
}

inline gray_view view_of(const dlib::array2d<unsigned char>& img)
{
    return {static_cast<const unsigned char*>(dlib::image_data(img)), img.nr(), img.nc(),
            dlib::width_step(img)};
}

} // namespace facefinder

namespace dlib
{
template <> struct image_traits<facefinder::gray_view>
{
    typedef unsigned char pixel_type;
};
} // namespace dlib

namespace facefinder
{
inline long num_rows(const gray_view& img)
{
    return img.rows;
}
inline long num_columns(const gray_view& img)
{
    return img.cols;
}
inline const void* image_data(const gray_view& img)
{
    return img.data;
}
inline long width_step(const gray_view& img)
{
    return img.stride;
}
} // namespace facefinder
