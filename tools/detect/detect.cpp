#include "tools/commands.h"

#include <iostream>

int run_detect(int, char**)
{
    std::cerr << "facefind detect: not built yet\n";
    return 2;
}
