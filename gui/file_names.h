#pragma once
// File-name rules of the file dialog, kept free of the file system so a table of cases tests them.

#include <string>

namespace facefinder
{
// Whether `name` matches one of `patterns`, a list like "*.jpg;*.png;" ('*' = any run of
// characters, '?' = one character), without regard to case: cameras and other systems write
// photo.JPG, Photo.Jpeg and photo.jpg alike. "*.*" matches every name, dot or not, as users of
// such filters expect.
bool matches_patterns(const std::string& name, const std::string& patterns);

// The full path the user means by `typed` while looking at `folder` (an absolute path).
//   ensures: an absolute `typed` is taken as it is, a relative one is read from `folder`; "." and
//            ".." are resolved lexically and a trailing '/' is dropped (except for "/").
std::string resolve_typed_name(const std::string& folder, const std::string& typed);

// The folder that holds `path` (an absolute path); "/" for "/" itself.
std::string parent_folder(const std::string& path);

// The last part of `path`, its file's name: "c.jpg" for "/a/b/c.jpg" (and for "c.jpg").
std::string last_name(const std::string& path);

// Case-insensitive "less", the order the dialog lists names in.
bool name_before(const std::string& a, const std::string& b);
} // namespace facefinder
