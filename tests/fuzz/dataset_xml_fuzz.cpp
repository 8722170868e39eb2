// The dataset writer over arbitrary paths and boxes: its text has the fixed frame, and where no
// path holds ' < or > (which the writer must encode and dlib's reader then keeps encoded), dlib's
// own reader gives back every path byte for byte and every box.

#include "dataset/dataset_xml.h"
#include "tests/fuzz/fuzz_bytes.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/input_file.h"

#include <dlib/data_io/image_dataset_metadata.h>

#include <algorithm>

using namespace facefinder;

namespace
{
constexpr std::size_t max_images = 8;
constexpr std::size_t max_boxes = 8;
constexpr std::size_t max_path_length = 64;

// A path as a file system can hold it: any bytes but NUL.
std::string take_path(fuzz_bytes& bytes)
{
    std::string path = bytes.take_string(max_path_length);
    path.erase(std::remove(path.begin(), path.end(), '\0'), path.end());
    return path;
}

// Boxes in 32-bit coordinates, as the search's image coordinates are; empty ones included.
dlib::rectangle take_box(fuzz_bytes& bytes)
{
    const long left = bytes.take<std::int32_t>();
    const long top = bytes.take<std::int32_t>();
    const long right = bytes.take<std::int32_t>();
    const long bottom = bytes.take<std::int32_t>();
    return dlib::rectangle(left, top, right, bottom);
}

bool starts_with(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool same_box(const dlib::rectangle& written, const dlib::rectangle& read)
{
    if (written.is_empty())
        return read.is_empty() && read.left() == written.left() && read.top() == written.top();
    return read == written;
}

void check_read_back(const std::string& text, const std::vector<dataset_image>& images)
{
    static input_file file;
    file.hold(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    dlib::image_dataset_metadata::dataset data;
    dlib::image_dataset_metadata::load_image_dataset_metadata(data, file.path());
    fuzz_check(data.images.size() == images.size(), "dlib reads back every image");
    for (std::size_t i = 0; i < images.size(); ++i)
    {
        fuzz_check(data.images[i].filename == images[i].file, "dlib reads back the path byte for byte");
        const auto& boxes = data.images[i].boxes;
        fuzz_check(boxes.size() == images[i].boxes.size(), "dlib reads back every box");
        for (std::size_t b = 0; b < boxes.size(); ++b)
            fuzz_check(same_box(images[i].boxes[b], boxes[b].rect), "dlib reads back each box as written");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_bytes bytes(data, size);
    std::vector<dataset_image> images(bytes.take<std::uint8_t>() % (max_images + 1));
    bool encoded = false;
    for (dataset_image& image : images)
    {
        image.file = take_path(bytes);
        encoded = encoded || image.file.find_first_of("'<>") != std::string::npos;
        image.boxes.resize(bytes.take<std::uint8_t>() % (max_boxes + 1));
        for (dlib::rectangle& box : image.boxes)
            box = take_box(bytes);
    }

    const std::string text = dataset_xml(images);
    fuzz_check(starts_with(text, "<?xml version = '1.0' encoding = 'ISO-8859-1'?>\n"),
               "the XML declaration first");
    fuzz_check(ends_with(text, "</images>\n</dataset>\n"), "the dataset closed at the end");
    if (!encoded)
        check_read_back(text, images);
    return 0;
}
