/*
 * Saves found boxes as dataset text, with image paths rewritten to suit the place of the output
 * file.
 */
#include "tools/common/detections_file.h"

#include "export/dataset_path.h"
#include "platform/file_saving.h"

void write_detections_file(const std::string& path, const std::vector<dataset_image>& images)
{
    // Works on a copy, because the caller's names must stay usable from the working directory.
    std::vector<dataset_image> written = images;
    for (dataset_image& image : written)
        image.file = dataset_path(image.file, path);
    save_file(path, dataset_xml(written));
}
