#pragma once
// dlib's example photographs, read from the fetched source package.

#include <dlib/array2d.h>
#include <dlib/image_io.h>

#include <string>

namespace facefinder
{
inline std::string example_photo(const std::string& name)
{
    return std::string(FF_DLIB_FACES) + "/" + name;
}

inline dlib::array2d<unsigned char> load_gray(const std::string& name)
{
    dlib::array2d<unsigned char> img;
    dlib::load_image(img, example_photo(name));
    return img;
}
} // namespace facefinder
