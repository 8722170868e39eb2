// Writes the five detector files the program opens by name, each holding dlib's built-in frontal
// face detector, so the window can be tested without trained models.
//   usage: make_detector_files FOLDER

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/serialize.h>

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: make_detector_files FOLDER\n";
        return 2;
    }
    const auto detector = dlib::get_frontal_face_detector();
    for (const char* name :
         {"faces_large.dat", "faces_left.dat", "faces_right.dat", "faces_small.dat", "faces_left_small.dat"})
        dlib::serialize(std::string(argv[1]) + "/" + name) << detector;
    return 0;
}
