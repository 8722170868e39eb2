#pragma once
// From the paths a user names to the photographs to search, found one at a time, so that a run
// over a tree of a million photographs starts searching at once and holds no list of them.
//
// THREAD SAFETY: a walk is used by one thread at a time; different walks are independent.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace facefinder
{
// A file or folder passed over, and why; not a failure.
struct passed_over
{
    enum class reason
    {
        folder_link,      // a link to a folder (it could loop)
        sub_folder,       // a sub-folder of a search that is not recursive
        not_a_photograph, // a file that neither starts nor is named like a photograph
        fifo,             // not a regular file, whatever its name: never opened (a reader could
        device,           // wait for ever, or read for ever)
        socket,
    };
    std::string path;
    reason why = reason::not_a_photograph;
};

// A folder that could not be listed.
struct unlisted_folder
{
    std::string path;
    std::string reason; // the system's words
};

// A photograph to search, by the path the run names it.
struct found_photograph
{
    std::string path;
};

using discovery_step = std::variant<found_photograph, passed_over, unlisted_folder>;

// Walks `paths` in the order given. A path that is not a folder is a photograph, whatever it
// holds (searching reports what is wrong with it). In a folder, entries are taken in byte order
// of their names, depth first: a sub-folder's entries come in the place of the sub-folder's name.
// A file is a photograph when its content starts like one of the formats read (photo_header.h)
// or its name has a photograph extension (photo_names.h): a damaged photograph is reported, not
// skipped; other files are passed over, and so are FIFOs, devices and sockets, unopened. Sub-folders are
// walked when `recursive`, else passed over; names starting with '.', folder links (which could loop) and the
// folders `skip_dirs` (where pictures and copies are written) are passed over.
//
// Memory: the names of the folders being walked (the one being read and those above it), never
// the photographs found so far. A folder is listed and sorted when the walk enters it.
class photo_walk
{
public:
    photo_walk(std::vector<std::string> paths, bool recursive, std::vector<std::string> skip_dirs);

    // The next step of the walk, in search order.
    //   ensures: nullopt once the walk is over (and on every call after); a folder path is written
    //            as given, joined to entry names with '/'.
    std::optional<discovery_step> next();

private:
    struct open_folder
    {
        std::string path;
        std::vector<std::string> names; // sorted
        std::size_t next_name = 0;
    };

    std::optional<discovery_step> visit_entry(const std::string& path);
    std::optional<discovery_step> enter_folder(const std::string& folder);
    bool is_skipped_folder(const std::string& path) const;

    const std::vector<std::string> paths;
    const bool recursive;
    const std::vector<std::string> skip_dirs;
    std::size_t next_path = 0;
    std::vector<open_folder> folders; // the folder being read last
};
} // namespace facefinder
