/*
 * Turns the text of a drop into local paths, line by line. local_paths splits the list, local_path
 * checks each URI's scheme and host, and percent_decoded turns its path into plain bytes. An empty
 * optional from either helper means the line is skipped, and the rest of the list is still read.
 */
#include "gui/uri_list.h"

#include <cctype>
#include <optional>

namespace facefinder
{
namespace
{
constexpr const char* file_scheme = "file://";

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= 'a' && lower <= 'f')
        return lower - 'a' + 10;
    return -1;
}

std::optional<std::string> percent_decoded(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            out += text[i];
            continue;
        }
        // Both digits must be there: "a%20" passes (1 + 2 < 4), "a%2" is refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        // Steps over the digits so that nothing is decoded twice: "%2541" becomes "%41", not "A".
        i += 2;
    }
    return out;
}

std::optional<std::string> local_path(const std::string& uri, const std::string& host_name)
{
    const std::string scheme = file_scheme;
    if (uri.size() < scheme.size())
        return std::nullopt;
    std::string start = uri.substr(0, scheme.size());
    for (char& c : start)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (start != scheme)
        return std::nullopt;
    const std::size_t path_start = uri.find('/', scheme.size());
    if (path_start == std::string::npos)
        return std::nullopt;
    const std::string host = uri.substr(scheme.size(), path_start - scheme.size());
    if (!host.empty() && host != "localhost" && host != host_name)
        return std::nullopt;
    return percent_decoded(uri.substr(path_start));
}
} // namespace

std::vector<std::string> local_paths(const std::string& uri_list, const std::string& host_name)
{
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < uri_list.size())
    {
        std::size_t end = uri_list.find('\n', start);
        if (end == std::string::npos)
            end = uri_list.size();
        std::string line = uri_list.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (const std::optional<std::string> path = local_path(line, host_name))
            paths.push_back(*path);
    }
    return paths;
}
} // namespace facefinder
