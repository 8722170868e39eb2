#pragma once
// dlib's example photographs, read from the fetched source package, and images of noise.

#include <dlib/array2d.h>
#include <dlib/image_io.h>
#include <dlib/rand.h>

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

// An image of uniform random bytes, the same for the same seed.
inline dlib::array2d<unsigned char> noise_image(long rows, long cols, unsigned seed)
{
    dlib::rand rnd(seed);
    dlib::array2d<unsigned char> img(rows, cols);
    for (long r = 0; r < rows; ++r)
        for (long c = 0; c < cols; ++c)
            img[r][c] = static_cast<unsigned char>(rnd.get_random_32bit_number() & 0xff);
    return img;
}
} // namespace facefinder
