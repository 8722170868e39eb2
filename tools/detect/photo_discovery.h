#pragma once
// From the paths of the command line to the list of photographs to search.

#include <string>
#include <vector>

struct photo_discovery
{
    std::vector<std::string> photos; // in search order
    std::vector<std::string> notes;  // files and folders passed over, with why; not failures
    std::vector<std::string> errors; // "PATH: reason" for folders that could not be listed
};

// Walks `paths` in the order given. A path that is not a folder is a photograph, whatever it
// holds (searching reports what is wrong with it). In a folder, entries are taken in byte order
// of their names; a file is a photograph when its content starts like a JPEG or PNG or its name
// ends in .jpg, .jpeg, .jpe or .png (a damaged photograph is reported, not skipped); other files
// are noted. Sub-folders are walked when `recursive`, else noted; names starting with '.', folder
// links (which could loop) and the folder `skip_dir` (where pictures are drawn) are passed over.
//   ensures: a folder path is written as given, joined to entry names with '/'.
photo_discovery discover_photographs(const std::vector<std::string>& paths, bool recursive,
                                     const std::string& skip_dir);
