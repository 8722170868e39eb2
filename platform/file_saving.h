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

#include <cstdint>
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

// A file saved by the rules above and then kept open to grow at its end, for content written as a
// run goes (a dataset, photograph by photograph): each write replaces the file's last bytes, so the
// file is whole after every write without being written again. Only the first content is saved by
// the rules above; later writes change the saved file in place (links followed, permissions and
// hard links as the save left them).
//
// THREAD SAFETY: one thread at a time.
class growing_file
{
public:
    // Saves `text` to `path` as save_file does, then opens the file saved for writing.
    //   throws: std::runtime_error "Cannot write PATH: REASON", as save_file.
    growing_file(const std::string& path, const std::string& text);
    ~growing_file(); // closes the file; what was written stays, flushed to the disk or not

    growing_file(const growing_file&) = delete;
    growing_file& operator=(const growing_file&) = delete;

    // Writes `text` at `offset` and cuts the file where `text` ends.
    //   requires: offset <= the file's length.
    //   ensures:  the file holds its first `offset` bytes, then `text`.
    //   throws:   std::runtime_error "Cannot write PATH: REASON"; the bytes from `offset` on may
    //             then be partly written, and a later replace_end still cuts what they left.
    void replace_end(std::uint64_t offset, const std::string& text);

    // Puts what was written on the disk (fdatasync).
    //   throws: std::runtime_error "Cannot write PATH: REASON".
    void sync();

private:
    std::string path;
    int descriptor = -1;
    std::uint64_t length = 0; // as far as the file may reach after the writes made
};
} // namespace facefinder
