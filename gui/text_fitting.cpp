/*
 * Fits UTF-8 text to a pixel width by having the caller's `measure` judge one candidate after
 * another. Wrapping and shortening both cut through fitting_start and fitting_end, which try only
 * the places cut_points lists. No state is kept between calls.
 */
#include "gui/text_fitting.h"

#include "gui/shown_text.h"
#include "gui/window_font.h"

namespace facefinder
{
namespace
{
const std::string ellipsis = "...";

// Where the characters of `text` begin, and its end: the only places it may be cut.
std::vector<std::size_t> cut_points(const std::string& text)
{
    // 0 is there from the start and text.size() comes last: "" gives {0}, and "a" before a
    // two-byte character gives {0, 1, 3}.
    std::vector<std::size_t> points = {0};
    for (std::size_t pos = 0; pos < text.size(); pos = next_character(text, pos))
        points.push_back(next_character(text, pos));
    return points;
}

// The longest start of `text` at most `width` wide.
std::string fitting_start(const std::string& text, unsigned long width, const text_width& measure)
{
    const std::vector<std::size_t> points = cut_points(text);
    // Goes from the longest cut down, so the first that fits is the longest. Cut 0 ends the loop
    // before rend(), giving "" when no character fits.
    auto length = points.rbegin();
    while (*length > 0 && measure(text.substr(0, *length)) > width)
        ++length;
    return text.substr(0, *length);
}

// The longest end of `text` at most `width` wide.
std::string fitting_end(const std::string& text, unsigned long width, const text_width& measure)
{
    const std::vector<std::size_t> points = cut_points(text);
    auto start = points.begin();
    while (*start < text.size() && measure(text.substr(*start)) > width)
        ++start;
    return text.substr(*start);
}
} // namespace

unsigned long window_font_width(const std::string& text)
{
    unsigned long width = 0;
    unsigned long height = 0;
    window_font()->compute_size(to_utf32(text), width, height);
    return width;
}

std::vector<std::string> wrap_text(const std::string& text, unsigned long width, const text_width& measure)
{
    std::vector<std::string> lines;
    std::string line;
    std::size_t pos = 0;
    while (pos <= text.size())
    {
        const std::size_t space = text.find(' ', pos);
        std::string word = text.substr(pos, space == std::string::npos ? std::string::npos : space - pos);
        // One past the end when no space is left, which ends the loop; "" still gets one pass, and
        // so its one line.
        pos = space == std::string::npos ? text.size() + 1 : space + 1;
        const std::string joined = line.empty() ? word : line + " " + word;
        if (measure(joined) <= width)
        {
            line = joined;
            continue;
        }
        if (!line.empty())
            lines.push_back(line);
        // A word wider than the line is broken where it must be.
        while (!word.empty() && next_character(word, 0) < word.size() && measure(word) > width)
        {
            std::string piece = fitting_start(word, width, measure);
            // A single character wider than the line is taken all the same: an empty piece would
            // erase nothing and the loop would never end.
            if (piece.empty())
                piece = word.substr(0, next_character(word, 0));
            lines.push_back(piece);
            word.erase(0, piece.size());
        }
        line = word;
    }
    lines.push_back(line);
    return lines;
}

std::string shorten_middle(const std::string& text, unsigned long width, const text_width& measure)
{
    if (measure(text) <= width)
        return text;
    const unsigned long end_room = width * 2 / 3;
    const std::size_t cause_at = text.rfind(": ");
    const std::string cause = cause_at == std::string::npos ? "" : text.substr(cause_at);
    // At a width of 300 the end may take 200. A cause is measured with its "..." counted, but
    // fitting_end measures the end alone, so there "..." comes out of the start's room.
    std::string end = !cause.empty() && measure(ellipsis + cause) <= end_room
                          ? cause
                          : fitting_end(text, end_room, measure);
    const unsigned long end_width = measure(ellipsis + end);
    // Cut from what lies before `end`, so nothing shows twice. The widths are unsigned: without
    // the test, an end wider than `width` would wrap round to a huge room.
    const std::string start = fitting_start(text.substr(0, text.size() - end.size()),
                                            width > end_width ? width - end_width : 0, measure);
    return start + ellipsis + end;
}
} // namespace facefinder
