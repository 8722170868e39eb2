// Build step: writes dlib's built-in frontal detector, decoded from the library's compressed
// model, in dlib's plain serialized form, which the engine embeds (builtin_frontal.cpp). Reading
// the plain form takes about a millisecond; decoding the compressed one about 300 ms, in every
// process that searches.
//
// usage: serialize_frontal_detector OUTPUT_FILE

#include <dlib/image_processing/frontal_face_detector.h>

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: serialize_frontal_detector OUTPUT_FILE\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    dlib::serialize(dlib::get_frontal_face_detector(), out);
    out.close();
    if (!out)
    {
        std::fprintf(stderr, "serialize_frontal_detector: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
