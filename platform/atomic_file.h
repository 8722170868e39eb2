#pragma once
// Replacing a file's content without ever leaving a truncated file in its place.

#include <functional>
#include <string>

// Writes `text` to a temporary file in the folder of `path`, flushes it to disk, then renames it
// over `path`.
//   ensures: on success `path` holds exactly `text`; on failure `path` is as it was, no
//            temporary file is left, and std::runtime_error names the path and the reason
//            (e.g. "Cannot write /x/y.xml: No space left on device").
void write_file_atomically(const std::string& path, const std::string& text);

// The same for a file that another library writes by name: `write_to` is given the path of the
// temporary file (which exists, empty) and must leave the whole content there.
//   ensures: on success `path` holds what `write_to` wrote; when `write_to` throws, its exception
//            passes through unchanged and no temporary file is left; the file system's own
//            failures as above.
void write_file_atomically(const std::string& path, const std::function<void(const std::string&)>& write_to);
