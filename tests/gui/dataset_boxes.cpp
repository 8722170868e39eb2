// The boxes of a dataset file as dlib's load_image_dataset reads them (the photographs loaded
// too), with their ignore flags, for the window tests to hold a saved file against.
//   usage: dataset_boxes XML
// Prints per photograph a line "image WIDTH HEIGHT", then one line per box:
// "left top right bottom IGNORE" (IGNORE 1 for a box marked ignore='1', else 0).

#include <dlib/data_io.h>
#include <dlib/image_processing/full_object_detection.h>

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: dataset_boxes XML\n";
        return 2;
    }
    dlib::array<dlib::array2d<dlib::rgb_pixel>> images;
    std::vector<std::vector<dlib::mmod_rect>> boxes;
    try
    {
        dlib::load_image_dataset(images, boxes, argv[1]);
    }
    catch (const std::exception& e)
    {
        std::cerr << "load_image_dataset: " << e.what() << "\n";
        return 1;
    }
    for (std::size_t i = 0; i < images.size(); ++i)
    {
        std::cout << "image " << images[i].nc() << ' ' << images[i].nr() << '\n';
        for (const dlib::mmod_rect& box : boxes[i])
            std::cout << box.rect.left() << ' ' << box.rect.top() << ' ' << box.rect.right() << ' '
                      << box.rect.bottom() << ' ' << box.ignore << '\n';
    }
    return 0;
}
