// Prints the number of faces in the photograph named on the command line, found with the
// detector files installed with the facefinder library.
//   usage: count_faces PHOTO

#include <facefinder/face_finder.h>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: count_faces PHOTO\n";
        return 2;
    }
    try
    {
        const facefinder::face_finder finder;
        std::cout << finder.find(argv[1]).size() << "\n";
        return 0;
    }
    catch (const facefinder::error& e)
    {
        std::cerr << "count_faces: " << e.what() << "\n";
        return 1;
    }
}
