// A dataset file as dlib's own loader reads it, to hold the window's saved files against.
//   usage: read_dataset XML
// Loads XML with dlib's load_image_dataset (every photograph read, boxes with their ignore flags)
// and prints, per image in the file's order, "image FILE WIDTH HEIGHT" (FILE as the file names it),
// then one line per box: "left top right bottom ignore(0|1)". Exit 1 when dlib cannot load it.

#include <dlib/data_io.h>
#include <dlib/image_processing/full_object_detection.h>

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: read_dataset XML\n";
        return 2;
    }
    try
    {
        dlib::image_dataset_metadata::dataset metadata;
        dlib::image_dataset_metadata::load_image_dataset_metadata(metadata, argv[1]);
        dlib::array<dlib::array2d<dlib::rgb_pixel>> images;
        std::vector<std::vector<dlib::mmod_rect>> boxes;
        dlib::load_image_dataset(images, boxes, argv[1]);
        if (images.size() != metadata.images.size())
        {
            std::cerr << "load_image_dataset read " << images.size() << " images of "
                      << metadata.images.size() << "\n";
            return 1;
        }
        for (std::size_t i = 0; i < images.size(); ++i)
        {
            std::cout << "image " << metadata.images[i].filename << ' ' << images[i].nc() << ' '
                      << images[i].nr() << '\n';
            for (const dlib::mmod_rect& box : boxes[i])
                std::cout << box.rect.left() << ' ' << box.rect.top() << ' ' << box.rect.right() << ' '
                          << box.rect.bottom() << ' ' << (box.ignore ? 1 : 0) << '\n';
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
