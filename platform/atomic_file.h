#pragma once
// Replacing a file's content without ever leaving a truncated file in its place.

#include <string>

// Writes `text` to a temporary file in the folder of `path`, flushes it to disk, then renames it
// over `path`.
//   ensures: on success `path` holds exactly `text`; on failure `path` is as it was, no
//            temporary file is left, and std::runtime_error names the path and the reason
//            (e.g. "Cannot write /x/y.xml: No space left on device").
void write_file_atomically(const std::string& path, const std::string& text);
