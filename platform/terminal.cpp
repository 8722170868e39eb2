/*
 * Asks the system about the terminal behind a stream, with COLUMNS and then a fixed width to fall
 * back on.
 */
#include "platform/terminal.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace facefinder
{
bool is_terminal(std::FILE* stream)
{
    return isatty(fileno(stream)) == 1;
}

std::size_t terminal_columns(std::FILE* stream)
{
    struct winsize size
    {
    };
    if (::ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    const char* columns = std::getenv("COLUMNS");
    std::size_t parsed = 0;
    if (columns && *columns)
    {
        const char* end = columns + std::strlen(columns);
        const auto [stop, error] = std::from_chars(columns, end, parsed);
        // The whole value must be a number above 0: "120" gives 120, while "120x" stops before the
        // end and "0" is not positive, so both give the default.
        if (error == std::errc() && stop == end && parsed > 0)
            return parsed;
    }
    return default_terminal_columns;
}
} // namespace facefinder
