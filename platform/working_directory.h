#pragma once
// The process's working directory. The detector files are opened by bare name from it, so it is
// noted before a file dialog and put back after one.

#include <string>

namespace facefinder
{
// ensures: the absolute path of the working directory, or "" when it cannot be named (for
//          instance when it was removed); "" means there is nothing sound to go back to.
std::string working_directory();

// ensures: true when the working directory is now `path`; false (and unchanged) otherwise.
//          An empty `path` is never entered.
bool set_working_directory(const std::string& path);
} // namespace facefinder
