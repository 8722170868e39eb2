/*
 * Opens a photograph, decodes it upright into the caller's grey image, and rethrows failures as
 * one error naming the path.
 */
#include "tools/common/dataset_photo.h"

#include <stdexcept>

namespace facefinder
{
photograph read_upright_grey(const std::string& path, dlib::array2d<unsigned char>& image)
{
    try
    {
        photograph photo(path);
        photo.decode_upright(image);
        return photo;
    }
    catch (const std::exception& e)
    {
        throw std::runtime_error("cannot read image " + path + ": " + e.what());
    }
}
} // namespace facefinder
