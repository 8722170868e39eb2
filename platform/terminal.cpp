#include "platform/terminal.h"

#include <unistd.h>

bool is_terminal(std::FILE* stream)
{
    return isatty(fileno(stream)) == 1;
}
