#pragma once
// A whole file read into memory: the one reader of the small files the programs read at once (the
// kernel's processor and control group lists, the glyph file, a file read back after saving).
//
// THREAD SAFETY: a plain function; reads the file system.

#include <optional>
#include <string>

namespace facefinder
{
// Every byte of the file at `path`, read to its end (so a file of the kernel's, whose stated size
// is not its length, comes whole).
//   ensures: nullopt when the file cannot be opened or read to its end (a folder, no permission).
std::optional<std::string> whole_file(const std::string& path);
} // namespace facefinder
