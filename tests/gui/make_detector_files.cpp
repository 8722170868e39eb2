// Writes the five detector files the program opens by name, each holding dlib's built-in frontal
// face detector, so the window can be tested without trained models.
//   usage: make_detector_files FOLDER

#include "tests/fixtures/detector_files.h"

#include <dlib/image_processing/frontal_face_detector.h>

#include <iostream>

using namespace facefinder;

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: make_detector_files FOLDER\n";
        return 2;
    }
    write_bank_of(argv[1], dlib::get_frontal_face_detector());
    return 0;
}
