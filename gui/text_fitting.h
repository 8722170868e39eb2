#pragma once
// Messages fitted to the room a widget has: wrapped into lines, or shortened in the middle so that
// their start (what happened to what) and their end (the cause) stay readable. Pure text: the
// caller says how wide a text is drawn. Texts are UTF-8 (see shown_text.h) and are cut only
// between characters, never inside one.
//
// THREAD SAFETY: plain functions over values.

#include <functional>
#include <string>
#include <vector>

namespace facefinder
{
// The drawn width of a text, in pixels.
using text_width = std::function<unsigned long(const std::string&)>;

// The width of a UTF-8 text drawn in the window's font (window_font.h).
unsigned long window_font_width(const std::string& text);

// `text` in lines each at most `width` wide: broken at spaces, and within a word only where the
// word alone is wider than `width` (a long path). The spaces lines are broken at are dropped.
//   ensures: at least one line; "" gives {""}.
std::vector<std::string> wrap_text(const std::string& text, unsigned long width, const text_width& measure);

// `text` when it fits in `width`; otherwise its start, "...", and its end, as wide as fits. The end
// kept is the cause (what follows the last ": ") when that takes at most two thirds of `width`,
// else the last two thirds' worth; the start fills the rest.
std::string shorten_middle(const std::string& text, unsigned long width, const text_width& measure);
} // namespace facefinder
