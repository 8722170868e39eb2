#pragma once
// Where the programs and libraries find their detector files when the user names no folder:
// wherever they are started from, installed or in a build tree. Installed, the detector files are
// in PREFIX/share/facefinder/models (as the build's install layout places it), found from where
// the program or library itself is, so no folder of the build is written into them.
//
// THREAD SAFETY: plain functions over the file system.

#include "engine/detector_bank.h"

#include <string>

namespace facefinder
{
// The detector files that come with the program: the installed folder (beside PREFIX/bin) when it
// holds every file `scales` needs, else the program's own folder (where a build puts them).
std::string shipped_detector_folder(search_scales scales);

// The same for the shared library in `library_folder` (PREFIX/lib/...; build/lib in a build tree,
// whose detector files are in build/bin).
std::string library_detector_folder(const std::string& library_folder, search_scales scales);

// The same for the Python package in `package_folder` (its site folder's facefinder/; in a build
// tree, the package carries a models/ folder of its own).
std::string python_detector_folder(const std::string& package_folder, search_scales scales);

// The window's folder: the working directory (bare names) when it holds any detector file, as the
// window has always read them, so that a folder of one's own files is used as it is and a missing
// one is named; else the shipped folder when it holds them all; else bare names again, so that
// the file missing is named as ever.
//   ensures: "" for bare names.
std::string window_detector_folder(search_scales scales);
} // namespace facefinder
