// dlib's stock frontal detector over the photographs named, serial, as a user would otherwise run
// it (bench/whole_search.h): the reference bench/under_load.py times beside facefind detect.
// usage: stock_detect PHOTO...   prints the number of faces found.

#include "bench/whole_search.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> photos(argv + 1, argv + argc);
    std::printf("%zu\n", facefinder::run_stock(photos));
}
