/*
 * Decides which file names a filter lets through, in what order names are listed, and which path a
 * typed name stands for. It works on strings alone, so a path need not exist. Case folding goes
 * byte by byte through one helper, which both matching and ordering use.
 */
#include "gui/file_names.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace facefinder
{
namespace
{
int lower(char c)
{
    return std::tolower(static_cast<unsigned char>(c));
}

// A '*' tries each tail of the name, the empty one included, and recurses on the rest of the
// pattern: "*.jpg" on "a.b.jpg" fails at ".b.jpg" and succeeds at ".jpg".
bool glob_match(const char* pattern, const char* name)
{
    for (; *pattern; ++pattern, ++name)
    {
        if (*pattern == '*')
        {
            for (const char* rest = name;; ++rest)
            {
                if (glob_match(pattern + 1, rest))
                    return true;
                if (!*rest)
                    return false;
            }
        }
        if (!*name || (*pattern != '?' && lower(*pattern) != lower(*name)))
            return false;
    }
    // The name must end with the pattern, so "*.jp" does not match "a.jpg".
    return !*name;
}

std::string without_trailing_slash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}
} // namespace

bool matches_patterns(const std::string& name, const std::string& patterns)
{
    std::string::size_type start = 0;
    while (start < patterns.size())
    {
        // For "*.jpg;*.png;" the pieces start at 0 and 6; the next start, 12, is the size and ends
        // the loop. Empty pieces match nothing.
        std::string::size_type end = patterns.find(';', start);
        if (end == std::string::npos)
            end = patterns.size();
        const std::string pattern = patterns.substr(start, end - start);
        if (pattern == "*.*" || (!pattern.empty() && glob_match(pattern.c_str(), name.c_str())))
            return true;
        start = end + 1;
    }
    return false;
}

std::string resolve_typed_name(const std::string& folder, const std::string& typed)
{
    // The path operator / discards the folder when the typed name is absolute.
    const std::filesystem::path full = std::filesystem::path(folder) / typed;
    return without_trailing_slash(full.lexically_normal().string());
}

std::string parent_folder(const std::string& path)
{
    const std::string parent = std::filesystem::path(without_trailing_slash(path)).parent_path().string();
    return parent.empty() ? "/" : parent;
}

bool name_before(const std::string& a, const std::string& b)
{
    // Names that differ only in case are equivalent here: neither comes before the other.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
}
std::string last_name(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace facefinder
