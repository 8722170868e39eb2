/*
 * Decodes an image through dlib into 8-bit grey pixels, adding the path to the error text when
 * that fails.
 */
#include "tools/common/grey_image.h"

#include <dlib/image_io.h>

#include <stdexcept>

namespace facefinder
{

void load_grey_image(const std::string& path, dlib::array2d<unsigned char>& image)
{
    try
    {
        dlib::load_image(image, path);
    }
    catch (const std::exception& e)
    {
        throw std::runtime_error("cannot read image " + path + ": " + e.what());
    }
}
} // namespace facefinder
