#pragma once
// Where the programs find their detector files when the user names no folder: wherever they are
// started from, installed or in a build tree.
//
// THREAD SAFETY: plain functions over the file system.

#include "engine/detector_bank.h"

#include <string>

namespace facefinder
{
// The detector files that come with the program: the installed folder (PREFIX/share/facefinder/models
// for a program in PREFIX/bin) when it holds every file `scales` needs, else the program's own
// folder (where a build puts them).
std::string shipped_detector_folder(search_scales scales);

// The window's folder: the working directory (bare names) when it holds any detector file, as the
// window has always read them, so that a folder of one's own files is used as it is and a missing
// one is named; else the shipped folder when it holds them all; else bare names again, so that
// the file missing is named as ever.
//   ensures: "" for bare names.
std::string window_detector_folder(search_scales scales);
} // namespace facefinder
