#pragma once
// Where the detector files that ship with facefind live.

#include <string>

namespace facefinder
{
// The folder of the running program (build/bin/ in a build tree), where the build copies the
// detector files; a tool passes it as the detector bank's model directory when the user names none.
//   ensures: no trailing slash; "." when the program's location cannot be found.
std::string shipped_models_directory();
} // namespace facefinder
