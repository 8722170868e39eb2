#pragma once
// The text `facefind detect` writes to standard output. Pure text: nothing is printed here.

#include "engine/detector_types.h"
#include "tools/detect/detect_options.h"

#include <string>

// One line per face, in list order, each ending in '\n'; nothing for no faces.
//   tsv:  PATH<TAB>left<TAB>top<TAB>width<TAB>height (PATH as given, every byte kept)
//   json: {"path":"PATH","left":L,"top":T,"width":W,"height":H}
//   ensures: width and height as dlib's rectangle gives them (0 for an empty rectangle).
std::string face_lines(const std::string& path, const face_list& faces, line_format format);

// One line for a photograph with `count` faces:
//   tsv:  PATH<TAB>count        json: {"path":"PATH","faces":count}
std::string count_line(const std::string& path, size_t count, line_format format);

// `text` as a JSON string literal, quotes included: '"', '\\' and control characters escaped;
// other bytes kept as they are.
std::string json_string(const std::string& text);
