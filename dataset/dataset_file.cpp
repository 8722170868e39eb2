/*
 * Writes image datasets as XML, whole or one image at a time, and loads them back. The incremental
 * writer keeps the file a complete document between additions: it remembers where the closing
 * lines begin and overwrites them with the new element followed by the same closing lines. Image
 * names pass through dataset_path on writing, and relative ones are resolved against the dataset's
 * folder on loading.
 */
#include "dataset/dataset_file.h"

#include "dataset/dataset_path.h"
#include "platform/file_saving.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace facefinder
{
void write_dataset_file(const std::string& path, const std::vector<dataset_image>& images)
{
    std::vector<dataset_image> written = images;
    for (dataset_image& image : written)
        image.file = dataset_path(image.file, path);
    save_file(path, dataset_xml(written));
}

// The file starts as a valid dataset without images, and images_end is the offset just past the
// head.
dataset_writer::dataset_writer(const std::string& path)
    : path(path), file(path, dataset_xml_head() + dataset_xml_tail()), images_end(dataset_xml_head().size())
{
}

void dataset_writer::add(const dataset_image& image)
{
    const std::string element =
        dataset_image_xml({dataset_path(image.file, path), image.boxes, image.ignore});
    try
    {
        file.replace_end(images_end, element + dataset_xml_tail());
    }
    catch (const std::exception&)
    {
        // The closing lines back in their place: the file stays the dataset it was. When the system
        // refuses that too, the first failure is the one to report.
        try
        {
            file.replace_end(images_end, dataset_xml_tail());
        }
        catch (const std::exception&)
        {
        }
        // Rethrows the outer exception, as the inner one has been handled by now.
        throw;
    }
    // Moved on only after a successful write, so a failed add leaves the offset for the next one
    // unchanged.
    images_end += element.size();
}

image_dataset load_dataset(const std::string& xml_path)
{
    // Tested first so that an unreadable file gets a different message from malformed XML.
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
    const fs::path folder = fs::path(xml_path).parent_path();
    // In data/set.xml the name ../img/a.jpg becomes img/a.jpg; absolute names stay as they are.
    for (auto& image : data.images)
        if (fs::path(image.filename).is_relative())
            image.filename = (folder / image.filename).lexically_normal().string();
    return data;
}
} // namespace facefinder
