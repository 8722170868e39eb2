/*
 * Builds the output lines for faces and for counts, as tab-separated text or as one JSON object
 * per line. Paths go through json_string in the JSON format and are copied unchanged in the other.
 */
#include "tools/detect/result_lines.h"

#include <cstdio>

std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (const char ch : text)
    {
        // Where char is signed, bytes from 0x80 up are negative and would pass the `< 0x20` test
        // below; as unsigned they are copied through, which keeps UTF-8 text whole.
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (byte < 0x20)
            {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                out += escaped;
            }
            else
                out += ch;
        }
    }
    return out + "\"";
}

std::string face_lines(const std::string& path, const face_list& faces, line_format format)
{
    // Quoted once, since every face of the list shares the path.
    const std::string quoted = format == line_format::json ? json_string(path) : "";
    std::string out;
    for (const dlib::rectangle& face : faces)
    {
        const std::string left = std::to_string(face.left());
        const std::string top = std::to_string(face.top());
        const std::string width = std::to_string(face.width());
        const std::string height = std::to_string(face.height());
        if (format == line_format::json)
            out += "{\"path\":" + quoted + ",\"left\":" + left + ",\"top\":" + top + ",\"width\":" + width +
                   ",\"height\":" + height + "}\n";
        else
            out += path + "\t" + left + "\t" + top + "\t" + width + "\t" + height + "\n";
    }
    return out;
}

// A count of 0 still gives a line, unlike face_lines, which returns nothing for an empty list.
std::string count_line(const std::string& path, size_t count, line_format format)
{
    if (format == line_format::json)
        return "{\"path\":" + json_string(path) + ",\"faces\":" + std::to_string(count) + "}\n";
    return path + "\t" + std::to_string(count) + "\n";
}
