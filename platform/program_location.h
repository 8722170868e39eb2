#pragma once
// Where the running program is, so that it finds what was installed or built beside it.
//
// THREAD SAFETY: safe from any thread.

#include <string>

namespace facefinder
{
// The folder of the running program's executable (build/bin/ in a build tree, PREFIX/bin once
// installed), links resolved.
//   ensures: no trailing slash; "." when the program's location cannot be found.
std::string program_folder();
} // namespace facefinder
