#pragma once
// The result lines of a run over photographs, the formats other programs read: pure text, nothing
// is printed here.
//
// THREAD SAFETY: plain functions over values.

#include "engine/detector_types.h"

#include <string>

namespace facefinder
{
enum class line_format
{
    tsv,  // PATH<TAB>left<TAB>top<TAB>width<TAB>height
    json, // one JSON object per line
};

// A face's members for a JSON object, in this order and without braces, as the result lines and the
// journal write them: "left":L,"top":T,"width":W,"height":H,"confidence":C,"detector":"D" with C
// the face's confidence (json_number) and D its detector_name.
//   ensures: width and height as dlib's rectangle gives them (0 for an empty rectangle).
std::string face_json_members(const found_face& face);

// One line per face, in list order, each ending in '\n'; nothing for no faces.
//   tsv:  PATH<TAB>left<TAB>top<TAB>width<TAB>height, PATH as tsv_path gives it
//   json: {"path":"PATH",MEMBERS} with MEMBERS as face_json_members gives them
std::string face_lines(const std::string& path, const found_faces& faces, line_format format);

// One line for a photograph with `count` faces:
//   tsv:  PATH<TAB>count        json: {"path":"PATH","faces":count}
std::string count_line(const std::string& path, std::size_t count, line_format format);

// `path` for a tab-separated line: every byte kept, except tab, newline, carriage return and
// backslash, written as the C escapes \t, \n, \r and \\ so that the line's fields and lines stay
// whole. A path without those bytes comes back unchanged.
std::string tsv_path(const std::string& path);

// `value` as a JSON number: the shortest decimal that reads back as the same double; "null" for
// NaN and infinities, which JSON cannot write.
std::string json_number(double value);

// `text` as a JSON string literal, quotes included: '"', '\\' and control characters escaped;
// other bytes kept as they are.
std::string json_string(const std::string& text);
} // namespace facefinder
