// The faces the engine finds in a photograph, to hold the window's results against.
//   usage: reference_faces MODEL_DIR PHOTO SMALL(0|1) VERY_SMALL(0|1) [XML]
// Prints one face per line ("left top right bottom"), searching with the detector files of
// MODEL_DIR. Given XML (a file the window saved), also requires it to equal, byte for byte, the
// dataset text of PHOTO (as named) with those faces, and dlib's load_image_dataset to read it back:
// the photograph it names, one box per face.

#include "batch/photo_search.h"
#include "dataset/dataset_xml.h"
#include "engine/face_search.h"

#include <dlib/data_io.h>

#include <fstream>
#include <iostream>
#include <sstream>

using namespace facefinder;

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6)
    {
        std::cerr << "usage: reference_faces MODEL_DIR PHOTO SMALL VERY_SMALL [XML]\n";
        return 2;
    }
    const std::string photo = argv[2];

    const search_scales scales{std::string(argv[3]) == "1", std::string(argv[4]) == "1"};
    const detector_bank bank(argv[1], scales);
    search_request request;
    request.bank = &bank;
    request.scales = scales;
    const face_list faces = rectangles_of(search_admitted(photograph(photo), request).faces);
    for (const dlib::rectangle& face : faces)
        std::cout << face.left() << ' ' << face.top() << ' ' << face.right() << ' ' << face.bottom() << '\n';
    if (argc == 5)
        return 0;

    const std::string xml = argv[5];
    std::ifstream in(xml, std::ios::binary);
    std::ostringstream saved;
    saved << in.rdbuf();
    const std::string expected = dataset_xml({{photo, faces}});
    if (saved.str() != expected)
    {
        std::cerr << "saved file differs.\n--- expected\n" << expected << "--- saved\n" << saved.str();
        return 1;
    }

    dlib::array<dlib::array2d<dlib::rgb_pixel>> images;
    std::vector<std::vector<dlib::rectangle>> boxes;
    dlib::load_image_dataset(images, boxes, xml);
    if (images.size() != 1 || boxes.size() != 1 || boxes[0] != faces)
    {
        std::cerr << "load_image_dataset read " << images.size() << " images and "
                  << (boxes.empty() ? 0 : boxes[0].size()) << " boxes; expected 1 image, " << faces.size()
                  << " boxes\n";
        return 1;
    }
    return 0;
}
