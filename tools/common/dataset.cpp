/*
 * Reads a dlib XML dataset and decodes its images, turning failures into std::runtime_error texts
 * that name the file.
 */
#include "tools/common/dataset.h"

#include <dlib/image_io.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

image_dataset load_dataset(const std::string& xml_path)
{
    // The stream is opened only as a test, so a missing file gets its own message instead of the
    // one for bad XML.
    if (!std::ifstream(xml_path))
        throw std::runtime_error("cannot read dataset " + xml_path + ": no such file or not readable");
    image_dataset data;
    try
    {
        dlib::image_dataset_metadata::load_image_dataset_metadata(data, xml_path);
    }
    catch (const dlib::error& e)
    {
        throw std::runtime_error("dataset " + xml_path + " is not a valid XML dataset: " + e.what());
    }
    // For "sets/a.xml", "../img/1.jpg" becomes "img/1.jpg"; absolute names stay as they are.
    const fs::path folder = fs::path(xml_path).parent_path();
    for (auto& image : data.images)
        if (fs::path(image.filename).is_relative())
            image.filename = (folder / image.filename).lexically_normal().string();
    return data;
}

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
