#include "tools/common/detections_file.h"

#include "platform/atomic_file.h"

void write_detections_file(const std::string& path, const std::vector<dataset_image>& images)
{
    write_file_atomically(path, dataset_xml(images));
}
