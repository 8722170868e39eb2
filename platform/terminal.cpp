/*
 * Tests the stream's underlying descriptor, so a file or pipe gives false.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace facefinder
{
bool is_terminal(std::FILE* stream)
{
    return isatty(fileno(stream)) == 1;
}
} // namespace facefinder
