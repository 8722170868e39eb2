#pragma once
// The text/uri-list a file manager gives for files dropped on a window (RFC 2483): one URI a
// line, lines ending in CR LF (a bare LF is taken too), '#' lines are comments.
//
// THREAD SAFETY: a plain function over values.

#include <string>
#include <vector>

namespace facefinder
{
// The local paths `uri_list` names, in its order: each file:// URI on this machine (no host,
// "localhost", or `host_name`), percent-decoded ("%20" is a space; bytes that are not UTF-8 stay
// as they are). Other URIs (http://, another host's files) and malformed escapes are left out.
std::vector<std::string> local_paths(const std::string& uri_list, const std::string& host_name);
} // namespace facefinder
