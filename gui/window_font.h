#pragma once
// The font the window draws names and messages in: dlib's built-in font (ASCII and Latin-1), with
// the punctuation beyond Latin-1 that names and titles often hold drawn in its style: dashes
// (– —), curly quotes (‘ ’ ‚ “ ” „ ‹ ›), the ellipsis (…) and the bullet (•). Any other character
// of the 16-bit plane (Greek, Cyrillic, CJK, Latin beyond Latin-1, ...) is drawn with GNU Unifont's
// glyph (hex_glyphs.h), read from Debian's unifont package when the first such character is drawn
// or measured. Without that file, and for a character it lacks (those beyond U+FFFF), the
// built-in font's box is drawn. Unifont's glyphs are 8 or 16 pixels wide, on the built-in font's
// baseline, within its height.
//
// THREAD SAFETY: the font is made once, at first use; it may then be used from any thread at once
// (Unifont's glyphs are looked up under a lock, and a glyph handed out is never changed or freed).

#include <dlib/gui_widgets/fonts.h>

#include <memory>

namespace facefinder
{
const std::shared_ptr<dlib::font>& window_font();
} // namespace facefinder
