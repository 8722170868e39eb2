#pragma once
// Whether an output goes to a person at a terminal (progress bars) or to a file or pipe.

#include <cstdio>

namespace facefinder
{
// True when `stream` is connected to a terminal.
bool is_terminal(std::FILE* stream);
} // namespace facefinder
