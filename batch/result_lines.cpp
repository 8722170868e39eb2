/*
 * Turns faces, counts and paths into the text of result lines, tab-separated or JSON. face_lines
 * and count_line choose the format and escape the path to suit it, so a tab or newline in a file
 * name cannot split a line. face_json_members builds the part of a JSON object that describes one
 * face.
 */
#include "batch/result_lines.h"

#include "engine/detector_bank.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace facefinder
{
std::string json_number(double value)
{
    if (!std::isfinite(value))
        return "null";
    // The shortest form of a double takes at most 24 characters, so the buffer cannot overflow.
    // to_chars writes no terminating zero, hence the string is built from both ends.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string tsv_path(const std::string& path)
{
    if (path.find_first_of("\t\n\r\\") == std::string::npos)
        return path;
    std::string out;
    for (const char ch : path)
    {
        switch (ch)
        {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        // The backslash is doubled so that the escapes can be undone: a real backslash followed by
        // t stays distinct from an escaped tab.
        case '\\':
            out += "\\\\";
            break;
        default:
            out += ch;
        }
    }
    return out;
}

std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (const char ch : text)
    {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test below
        // 0x20, so UTF-8 names would be escaped byte by byte.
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

std::string face_json_members(const found_face& face)
{
    // dlib's edges are inclusive: left 10 and right 19 give width 10.
    return "\"left\":" + std::to_string(face.rect.left()) + ",\"top\":" + std::to_string(face.rect.top()) +
           ",\"width\":" + std::to_string(face.rect.width()) +
           ",\"height\":" + std::to_string(face.rect.height()) +
           ",\"confidence\":" + json_number(face.confidence) +
           ",\"detector\":" + json_string(detector_name(face));
}

std::string face_lines(const std::string& path, const found_faces& faces, line_format format)
{
    // Escaped once, before the loop, as each face's line repeats the same path.
    const std::string written = format == line_format::json ? json_string(path) : tsv_path(path);
    std::string out;
    for (const found_face& face : faces)
        if (format == line_format::json)
            out += "{\"path\":" + written + "," + face_json_members(face) + "}\n";
        else
            out += written + "\t" + std::to_string(face.rect.left()) + "\t" +
                   std::to_string(face.rect.top()) + "\t" + std::to_string(face.rect.width()) + "\t" +
                   std::to_string(face.rect.height()) + "\n";
    return out;
}

// A count of 0 still gives a line, where face_lines gives nothing for a photograph without faces.
std::string count_line(const std::string& path, std::size_t count, line_format format)
{
    if (format == line_format::json)
        return "{\"path\":" + json_string(path) + ",\"faces\":" + std::to_string(count) + "}\n";
    return tsv_path(path) + "\t" + std::to_string(count) + "\n";
}
} // namespace facefinder
