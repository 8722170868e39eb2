#pragma once
// Glyphs read from a font in GNU Unifont's .hex format: one line per code point, "XXXX:BITS", where
// BITS is 32 hex digits (8 pixels wide) or 64 (16 wide), 16 rows from top to bottom, the leftmost
// pixel in a row's highest bit. The window's font (window_font.h) falls back on these for the
// scripts its own font lacks.
//
// Placement: Unifont's row 13 is its baseline row, so it becomes y == 0 (a dlib::letter's points
// are relative to the baseline). A glyph whose ink would rise above `rows_above_baseline` (CJK
// ideographs fill all 16 rows; Unifont's ascent is 13 rows, a dlib font's box may have fewer) is
// lowered just enough to fit, so nothing is clipped by the box a widget draws text in. The
// advance is the glyph's width, 8 or 16.
//
// Cost: the file is read once, on the first look-up, and only an index is kept (a code point and
// a 4-byte file offset per line: 0.46 MB for Unifont 15's 57,086 glyphs; reading and indexing its
// 3.8 MB took 7 ms). A glyph is built from its line on its first look-up (a few microseconds) and
// kept: a few hundred bytes each.
//
// THREAD SAFETY: find() may be called from any thread at once (a mutex guards the index and the
// glyphs built); a glyph, once built, is never changed or freed before the object is destroyed.

#include <dlib/gui_widgets/fonts.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace facefinder
{
class hex_glyphs
{
public:
    // Reads nothing yet.
    hex_glyphs(std::string path, long rows_above_baseline);

    // The glyph of `ch`; nullptr when the file lacks it, cannot be read, or its line is malformed.
    //   ensures: a glyph returned lives as long as this object, and the same pointer comes back
    //            for the same `ch`.
    const dlib::letter* find(dlib::unichar ch) const;

private:
    void index_file() const; // requires: `guard` held

    const std::string path;
    const long rows_above_baseline;
    mutable std::mutex guard;
    mutable bool indexed = false;
    mutable std::vector<std::pair<dlib::unichar, std::uint32_t>> offsets; // sorted by code point
    mutable std::map<dlib::unichar, std::unique_ptr<dlib::letter>> built; // nullptr: malformed
};
} // namespace facefinder
