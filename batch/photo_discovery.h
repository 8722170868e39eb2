#pragma once
// From the paths a user names to the list of photographs to search.
//
// THREAD SAFETY: a plain function over the file system.

#include <string>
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

struct photo_discovery
{
    std::vector<std::string> photos; // in search order
    std::vector<passed_over> passed;
    std::vector<unlisted_folder> unlisted;
};

// Walks `paths` in the order given. A path that is not a folder is a photograph, whatever it
// holds (searching reports what is wrong with it). In a folder, entries are taken in byte order
// of their names; a file is a photograph when its content starts like one of the formats read
// (photo_header.h) or its name has a photograph extension (photo_names.h): a damaged photograph
// is reported, not skipped; other files are passed over. Sub-folders are walked when `recursive`,
// else passed over; names starting with '.', folder links (which could loop) and the folder
// `skip_dir` (where pictures are drawn) are passed over.
//   ensures: a folder path is written as given, joined to entry names with '/'.
photo_discovery discover_photographs(const std::vector<std::string>& paths, bool recursive,
                                     const std::string& skip_dir);
} // namespace facefinder
