#pragma once
// The font the window draws names and messages in: dlib's built-in font (ASCII and Latin-1), with
// the punctuation beyond Latin-1 that names and titles often hold drawn in its style: dashes
// (– —), curly quotes (‘ ’ ‚ “ ” „ ‹ ›), the ellipsis (…) and the bullet (•). Any other character
// is drawn as the built-in font's box.
//
// THREAD SAFETY: the font is made once, at first use, and only read afterwards.

#include <dlib/gui_widgets/fonts.h>

#include <memory>

namespace facefinder
{
const std::shared_ptr<dlib::font>& window_font();
} // namespace facefinder
