#pragma once
// Where the running program, or a library of it, is, so that it finds what was installed or built
// beside it.
//
// THREAD SAFETY: safe from any thread.

#include <string>

namespace facefinder
{
// The folder of the running program's executable (build/bin/ in a build tree, PREFIX/bin once
// installed), links resolved.
//   ensures: no trailing slash; "." when the program's location cannot be found.
std::string program_folder();

// The folder of the program or shared library whose code holds `code` (the address of one of its
// functions), links resolved.
//   ensures: no trailing slash; "." when it cannot be found.
std::string folder_holding(const void* code);
} // namespace facefinder
