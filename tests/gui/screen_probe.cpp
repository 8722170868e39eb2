// What a person sees on the test display, for the window tests.
//   screen_probe text SHOT.png X Y W [ALSO]
//                                       the line of text whose box starts near (X, Y), up to X+W,
//                                       read with the glyphs of the window's font as UTF-8: its
//                                       Latin-1 and the characters of ALSO (UTF-8; the font has
//                                       glyphs for most of the 16-bit plane, too many to try at
//                                       each place); the font's box for a character it lacks reads
//                                       as U+FFFD
//   screen_probe boxes SHOT.png X Y W H [RRGGBB]
//                                       the number of separate red (255,0,0) outlines in the box,
//                                       or outlines of the colour given (hex)
//   screen_probe outline SHOT.png L T R B [RRGGBB]
//                                       the fraction of the rectangle's outline that is red, or of
//                                       the colour given
//   screen_probe pixels SHOT.png X Y W H RRGGBB  the number of pixels of that colour in the box
//   screen_probe differs A.png B.png X Y W H  the number of pixels of the box that differ
//   screen_probe close WINDOW_ID        asks the window to close, as a window manager's close
//                                       button does (WM_DELETE_WINDOW)
//   screen_probe cursor                 a fingerprint of the pointer's shape as shown now (its size,
//                                       hot spot and a hash of its pixels), read with XFixes
//   screen_probe window-manager-atoms   interns WM_PROTOCOLS and WM_DELETE_WINDOW, as a window
//                                       manager does when it starts: dlib only looks the atom
//                                       up, so on a bare Xvfb its windows offer no close protocol

#include "gui/shown_text.h"
#include "gui/window_font.h"

#include <dlib/image_io.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace
{
using screen = dlib::array2d<dlib::rgb_pixel>;

// Widget text is black on light backgrounds; anything this dark is ink.
constexpr int ink_level = 100;
constexpr long search_px = 4;

bool ink(const screen& shot, long x, long y)
{
    if (x < 0 || y < 0 || x >= shot.nc() || y >= shot.nr())
        return false;
    const dlib::rgb_pixel p = shot[y][x];
    return p.red < ink_level && p.green < ink_level && p.blue < ink_level;
}

struct glyph_rows
{
    long above = 0; // rows above the baseline any glyph reaches
    long below = 0; // rows below it
};

// The characters beyond Latin-1 read, given on the command line.
dlib::ustring also_read;

// The characters read: those the font has in Latin-1, but for the no-break space and the soft
// hyphen (drawn as the space and a hyphen are), those of `also_read`, and 0, the font's box for a
// character it lacks.
const std::vector<dlib::unichar>& readable()
{
    static const std::vector<dlib::unichar> characters = []
    {
        std::set<dlib::unichar> all = {0};
        for (dlib::unichar c = ' '; c <= 0xFF; ++c)
            if (c != 0xA0 && c != 0xAD && facefinder::window_font()->has_character(c))
                all.insert(c);
        for (const dlib::unichar c : also_read)
            if (c > 0xFF && facefinder::window_font()->has_character(c))
                all.insert(c);
        return std::vector<dlib::unichar>(all.begin(), all.end());
    }();
    return characters;
}

std::string utf8_of(dlib::unichar c)
{
    return facefinder::to_utf8(dlib::ustring(1, c == 0 ? 0xFFFD : c));
}

// The rows Latin-1's glyphs reach: the taller glyphs beyond it (CJK fills the font's whole height)
// would take in the widget's border below or above the text.
glyph_rows rows_of(const dlib::font& f)
{
    glyph_rows rows;
    for (const dlib::unichar c : readable())
    {
        if (c > 0xFF)
            continue;
        const dlib::letter& l = f[c];
        for (unsigned short i = 0; i < l.num_of_points(); ++i)
        {
            rows.above = std::max(rows.above, -static_cast<long>(l[i].y));
            rows.below = std::max(rows.below, static_cast<long>(l[i].y));
        }
    }
    return rows;
}

using pixel_set = std::set<std::pair<long, long>>;

// The character drawn at column `pos` on `baseline`: every point of its glyph is ink, and its
// advance box holds no other ink except `spilled` (pixels the previous glyph drew into it).
// -1 when none fits; the glyph with the most points wins.
long glyph_at(const screen& shot, const dlib::font& f, long pos, long baseline, const pixel_set& spilled)
{
    static const glyph_rows rows = rows_of(f);
    long best = -1;
    unsigned long best_points = 0;
    for (const dlib::unichar c : readable())
    {
        const dlib::letter& l = f[c];
        if (best >= 0 && l.num_of_points() <= best_points)
            continue;
        pixel_set drawn;
        for (unsigned short i = 0; i < l.num_of_points(); ++i)
            drawn.emplace(pos + l[i].x, baseline + l[i].y);
        bool fits = true;
        for (const auto& [x, y] : drawn)
            fits = fits && ink(shot, x, y);
        for (long y = baseline - rows.above; fits && y <= baseline + rows.below; ++y)
            for (long x = pos; fits && x < pos + static_cast<long>(l.width()); ++x)
                fits = !ink(shot, x, y) || drawn.count({x, y}) || spilled.count({x, y});
        if (fits)
        {
            best = static_cast<long>(c);
            best_points = l.num_of_points();
        }
    }
    return best;
}

std::string read_from(const screen& shot, const dlib::font& f, long pos, long baseline, long right)
{
    std::string text;
    pixel_set spilled;
    while (pos < right)
    {
        const long c = glyph_at(shot, f, pos, baseline, spilled);
        if (c < 0)
            break;
        text += utf8_of(static_cast<dlib::unichar>(c));
        const dlib::letter& l = f[static_cast<dlib::unichar>(c)];
        spilled.clear();
        for (unsigned short i = 0; i < l.num_of_points(); ++i)
            spilled.emplace(pos + l[i].x, baseline + l[i].y);
        pos += l.width();
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// The widget's box is known only roughly (padding differs by widget): the longest reading
// within a few pixels of (x, y) that starts with a visible character wins.
std::string read_line(const screen& shot, long x, long y, long width)
{
    const dlib::font& f = *facefinder::window_font();
    const long ascent = static_cast<long>(f.ascender()) - 1; // draw_string's baseline below the box top
    std::string best;
    for (long top = y - search_px; top <= y + search_px; ++top)
        for (long pos = x - search_px; pos <= x + search_px; ++pos)
        {
            const long first = glyph_at(shot, f, pos, top + ascent, {});
            if (first >= 0 && first != ' ')
            {
                const std::string text = read_from(shot, f, pos, top + ascent, x + width);
                if (text.size() > best.size())
                    best = text;
            }
        }
    return best;
}

// The colour outlines and pixels are counted of: red unless the command line names another.
dlib::rgb_pixel counted_color(255, 0, 0);

bool counted(const screen& shot, long x, long y)
{
    return x >= 0 && y >= 0 && x < shot.nc() && y < shot.nr() && shot[y][x] == counted_color;
}

dlib::rgb_pixel color_of(const std::string& hex)
{
    const unsigned long v = std::strtoul(hex.c_str(), nullptr, 16);
    return dlib::rgb_pixel(static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                           static_cast<unsigned char>(v));
}

long count_pixels(const screen& shot, const dlib::rectangle& box)
{
    long found = 0;
    for (long y = box.top(); y <= box.bottom(); ++y)
        for (long x = box.left(); x <= box.right(); ++x)
            found += counted(shot, x, y);
    return found;
}

// Pixels of the counted colour touching each other (8-neighbourhood) form one outline.
long count_outlines(const screen& shot, const dlib::rectangle& box)
{
    std::vector<std::vector<bool>> seen(shot.nr(), std::vector<bool>(shot.nc(), false));
    long outlines = 0;
    for (long y = box.top(); y <= box.bottom(); ++y)
        for (long x = box.left(); x <= box.right(); ++x)
        {
            if (!counted(shot, x, y) || seen[y][x])
                continue;
            ++outlines;
            std::vector<dlib::point> todo = {dlib::point(x, y)};
            seen[y][x] = true;
            while (!todo.empty())
            {
                const dlib::point p = todo.back();
                todo.pop_back();
                for (long dy = -1; dy <= 1; ++dy)
                    for (long dx = -1; dx <= 1; ++dx)
                    {
                        const long nx = p.x() + dx;
                        const long ny = p.y() + dy;
                        if (box.contains(nx, ny) && counted(shot, nx, ny) && !seen[ny][nx])
                        {
                            seen[ny][nx] = true;
                            todo.emplace_back(nx, ny);
                        }
                    }
            }
        }
    return outlines;
}

double outline_fraction(const screen& shot, const dlib::rectangle& r)
{
    long on = 0;
    long all = 0;
    for (long x = r.left(); x <= r.right(); ++x, all += 2)
        on += counted(shot, x, r.top()) + counted(shot, x, r.bottom());
    for (long y = r.top(); y <= r.bottom(); ++y, all += 2)
        on += counted(shot, r.left(), y) + counted(shot, r.right(), y);
    return all ? static_cast<double>(on) / all : 0;
}

Display* open_display()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        std::cerr << "screen_probe: cannot open the display\n";
    return display;
}

int intern_window_manager_atoms()
{
    Display* display = open_display();
    if (!display)
        return 1;
    XInternAtom(display, "WM_PROTOCOLS", False);
    XInternAtom(display, "WM_DELETE_WINDOW", False);
    XCloseDisplay(display);
    return 0;
}

int close_window(unsigned long id)
{
    Display* display = open_display();
    if (!display)
        return 1;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, id, False, NoEventMask, &event);
    XCloseDisplay(display);
    return 0;
}

long count_differences(const screen& a, const screen& b, const dlib::rectangle& box)
{
    long count = 0;
    for (long y = box.top(); y <= box.bottom(); ++y)
        for (long x = box.left(); x <= box.right(); ++x)
        {
            const bool inside_a = x < a.nc() && y < a.nr();
            const bool inside_b = x < b.nc() && y < b.nr();
            count += inside_a != inside_b || (inside_a && a[y][x] != b[y][x]);
        }
    return count;
}

int print_cursor()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    XFixesCursorImage* cursor = XFixesGetCursorImage(display);
    if (!cursor)
        return 1;
    unsigned long hash = 5381;
    for (unsigned long i = 0; i < static_cast<unsigned long>(cursor->width) * cursor->height; ++i)
        hash = hash * 33 + cursor->pixels[i];
    std::cout << cursor->width << "x" << cursor->height << "+" << cursor->xhot << "+" << cursor->yhot << ":"
              << hash << "\n";
    XFree(cursor);
    XCloseDisplay(display);
    return 0;
}

long number(const char* text)
{
    return std::strtol(text, nullptr, 0);
}
} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "window-manager-atoms" && argc == 2)
        return intern_window_manager_atoms();
    if (command == "cursor" && argc == 2)
        return print_cursor();
    if (command == "close" && argc == 3)
        return close_window(std::strtoul(argv[2], nullptr, 0));
    if (command == "differs" && argc == 8)
    {
        screen a;
        screen b;
        dlib::load_image(a, argv[2]);
        dlib::load_image(b, argv[3]);
        const long x = number(argv[4]);
        const long y = number(argv[5]);
        std::cout << count_differences(
                         a, b, dlib::rectangle(x, y, x + number(argv[6]) - 1, y + number(argv[7]) - 1))
                  << "\n";
        return 0;
    }
    if (command == "text" && argc == 7)
    {
        also_read = facefinder::to_utf32(argv[6]);
        --argc;
    }
    if ((command == "boxes" || command == "outline") && argc == 8)
    {
        counted_color = color_of(argv[7]);
        --argc;
    }
    if (command == "pixels" && argc == 8)
    {
        screen shot;
        dlib::load_image(shot, argv[2]);
        counted_color = color_of(argv[7]);
        const long x = number(argv[3]);
        const long y = number(argv[4]);
        std::cout << count_pixels(shot,
                                  dlib::rectangle(x, y, x + number(argv[5]) - 1, y + number(argv[6]) - 1))
                  << "\n";
        return 0;
    }
    if ((command == "text" && argc == 6) || ((command == "boxes" || command == "outline") && argc == 7))
    {
        screen shot;
        dlib::load_image(shot, argv[2]);
        const long a = number(argv[3]);
        const long b = number(argv[4]);
        const long c = number(argv[5]);
        if (command == "text")
            std::cout << read_line(shot, a, b, c) << "\n";
        else if (command == "boxes")
            std::cout << count_outlines(shot, dlib::rectangle(a, b, a + c - 1, b + number(argv[6]) - 1))
                      << "\n";
        else
            std::cout << outline_fraction(shot, dlib::rectangle(a, b, c, number(argv[6]))) << "\n";
        return 0;
    }
    std::cerr << "usage: screen_probe text SHOT X Y W [ALSO] | boxes SHOT X Y W H [RRGGBB]\n"
                 "       screen_probe outline SHOT L T R B [RRGGBB] | pixels SHOT X Y W H RRGGBB\n"
                 "       screen_probe differs SHOT_A SHOT_B X Y W H\n"
                 "       screen_probe close WINDOW_ID | window-manager-atoms\n";
    return 2;
}
