#include "gui/window_font.h"

#include "gui/hex_glyphs.h"

#include <initializer_list>
#include <map>
#include <utility>

namespace facefinder
{
namespace
{
struct glyph
{
    dlib::unichar character;
    unsigned short width;
    std::initializer_list<std::pair<signed char, signed char>> points; // x from the left, y from the baseline
};

// Drawn on the built-in font's grid: its hyphen is the row 3 above the baseline, its comma and
// apostrophe three dots high, its capitals 9 rows.
const glyph added_glyphs[] = {
    {0x2013, 7, {{0, -3}, {1, -3}, {2, -3}, {3, -3}, {4, -3}, {5, -3}}},
    {0x2014,
     13,
     {{0, -3},
      {1, -3},
      {2, -3},
      {3, -3},
      {4, -3},
      {5, -3},
      {6, -3},
      {7, -3},
      {8, -3},
      {9, -3},
      {10, -3},
      {11, -3}}},
    {0x2018, 4, {{2, -8}, {1, -7}, {1, -6}}},
    {0x2019, 4, {{2, -8}, {2, -7}, {1, -6}}},
    {0x201A, 4, {{2, 0}, {2, 1}, {1, 2}}},
    {0x201C, 6, {{2, -8}, {1, -7}, {1, -6}, {4, -8}, {3, -7}, {3, -6}}},
    {0x201D, 6, {{2, -8}, {2, -7}, {1, -6}, {4, -8}, {4, -7}, {3, -6}}},
    {0x201E, 6, {{2, 0}, {2, 1}, {1, 2}, {4, 0}, {4, 1}, {3, 2}}},
    {0x2022, 5, {{1, -6}, {2, -6}, {3, -6}, {1, -5}, {2, -5}, {3, -5}, {1, -4}, {2, -4}, {3, -4}}},
    {0x2026, 7, {{1, 0}, {3, 0}, {5, 0}}}, // tighter than "...", as a typeset ellipsis is
    {0x2039, 5, {{3, -5}, {2, -4}, {1, -3}, {2, -2}, {3, -1}}},
    {0x203A, 5, {{1, -5}, {2, -4}, {3, -3}, {2, -2}, {1, -1}}},
};

// Debian's unifont package puts it here; read at run time, nothing of it is shipped.
constexpr const char* unifont_hex_path = "/usr/share/unifont/unifont.hex";
constexpr dlib::unichar first_beyond_latin1 = 0x100;

class extended_font : public dlib::font
{
public:
    extended_font()
        : base(dlib::default_font::get_font()),
          fallback(unifont_hex_path, static_cast<long>(base->ascender()) - 1) // draw_string's baseline
    {
        for (const glyph& g : added_glyphs)
        {
            dlib::letter drawn(g.width, static_cast<unsigned short>(g.points.size()));
            unsigned short i = 0;
            for (const auto& [x, y] : g.points)
                drawn[i++] = dlib::letter::point(x, y);
            added[g.character].swap(drawn);
        }
    }

    bool has_character(dlib::unichar ch) const override { return own(ch) || beyond_latin1(ch); }
    const dlib::letter& operator[](dlib::unichar ch) const override
    {
        if (const auto found = added.find(ch); found != added.end())
            return found->second;
        if (const dlib::letter* from_unifont = own(ch) ? nullptr : beyond_latin1(ch))
            return *from_unifont;
        return (*base)[ch];
    }
    unsigned long height() const override { return base->height(); }
    unsigned long ascender() const override { return base->ascender(); }
    unsigned long left_overflow() const override { return base->left_overflow(); }
    unsigned long right_overflow() const override { return base->right_overflow(); }

private:
    bool own(dlib::unichar ch) const { return added.count(ch) || base->has_character(ch); }
    // Latin-1's control characters keep the built-in font's box, as before.
    const dlib::letter* beyond_latin1(dlib::unichar ch) const
    {
        return ch >= first_beyond_latin1 ? fallback.find(ch) : nullptr;
    }

    const std::shared_ptr<dlib::font> base;
    const hex_glyphs fallback;
    std::map<dlib::unichar, dlib::letter> added;
};
} // namespace

const std::shared_ptr<dlib::font>& window_font()
{
    static const std::shared_ptr<dlib::font> font = std::make_shared<extended_font>();
    return font;
}
} // namespace facefinder
