#pragma once
// Saving a file the user named (a dataset, a picture, a detector) so that it is whole and still
// the user's file afterwards: never a truncated file, never a file the user protected replaced,
// never a link or the file's permissions quietly changed.
//
// The way of writing, for a path P:
//   - P is a symbolic link: the file it leads to is saved, the link stays.
//   - the file exists and this process may not open it for writing: refused, left untouched.
//   - usually: the content goes to a new file beside the target, is flushed to disk, takes the
//     target's permissions (and owner and group, where the process may set them), and is renamed
//     over the target: the target holds the old content or the new, whatever happens.
//     A file with other hard links stops sharing its content with them (they keep the old one).
//   - the folder does not let a new file be made there but the file itself is writable: the file
//     is written in place, its space reserved first, so a full disk is reported before anything
//     changes; a failure after that is still reported, never a silent half.

#include <functional>
#include <string>

namespace facefinder
{
// Saves `text` as the whole content of `path`, by the rules above.
//   ensures: on success `path` holds exactly `text` (a write interrupted by a signal is asked
//            again); on failure std::runtime_error "Cannot write PATH: REASON" (REASON as the
//            system gives it, e.g. "Permission denied", or "the system took none of the bytes,
//            without giving a reason" for a write that wrote nothing), no temporary file is left,
//            and `path` is as it was, except that an in-place write that fails after its space
//            was reserved may leave it partly written.
void save_file(const std::string& path, const std::string& text);

// The same for content another library writes by file name: `write_to` is given the path of an
// empty file to fill.
//   ensures: as above; when `write_to` throws, its exception passes through unchanged and `path`
//            is untouched.
void save_file(const std::string& path, const std::function<void(const std::string&)>& write_to);
} // namespace facefinder
