#include "tools/commands.h"

#include <iostream>

int run_train(int, char**)
{
    std::cerr << "facefind train: not built yet\n";
    return 2;
}
