#include "tools/commands.h"

#include <iostream>

int run_eval(int, char**)
{
    std::cerr << "facefind eval: not built yet\n";
    return 2;
}
