/*
 * Looks up glyphs in a .hex font file by code point. The first look-up that finds nothing built
 * scans the file into a sorted list of code points and line offsets. A glyph's line is then read
 * again from its offset, decoded into baseline-relative points and stored, so later look-ups
 * return the stored pointer. The mutex is held for the whole look-up, file reading included.
 */
#include "gui/hex_glyphs.h"

#include "platform/whole_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace facefinder
{
namespace
{
constexpr int unifont_rows = 16;
constexpr int unifont_baseline_row = 13;

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The code point a line names, or -1 when it names none ("XXXX:" with 4 to 6 hex digits).
long code_point_of(const std::string& line)
{
    const std::size_t colon = line.find(':');
    if (colon < 4 || colon > 6) // npos too
        return -1;
    long code = 0;
    for (std::size_t i = 0; i < colon; ++i)
    {
        const int d = hex_digit(line[i]);
        if (d < 0)
            return -1;
        code = code * 16 + d;
    }
    return code;
}

// The glyph of a line's BITS; nullptr when they are not 32 or 64 hex digits.
std::unique_ptr<dlib::letter> letter_of(const std::string& bits, long rows_above_baseline)
{
    if (bits.size() != 32 && bits.size() != 64)
        return nullptr;
    // 32 digits give 2 per row, 8 pixels wide; 64 give 4 per row, 16 wide.
    const int digits_per_row = static_cast<int>(bits.size()) / unifont_rows;
    const int width = digits_per_row * 4;
    std::vector<std::pair<int, int>> set; // (column, row)
    for (int row = 0; row < unifont_rows; ++row)
        for (int digit = 0; digit < digits_per_row; ++digit)
        {
            const int value = hex_digit(bits[row * digits_per_row + digit]);
            if (value < 0)
                return nullptr;
            // The highest bit is the leftmost pixel: digit A (1010) sets columns 0 and 2 of its
            // four.
            for (int bit = 0; bit < 4; ++bit)
                if (value & (8 >> bit))
                    set.emplace_back(digit * 4 + bit, row);
        }
    // Starting at the baseline row keeps a blank glyph, or one with ink only below the baseline,
    // from being moved.
    int top = unifont_baseline_row;
    for (const auto& point : set)
        top = std::min(top, point.second);
    // With ink from row 0 and 10 rows allowed, this is 13 - 0 - 10 = 3, and the top row lands at y
    // = 0 - 13 + 3 = -10.
    const long lowered = std::max(0L, (unifont_baseline_row - top) - rows_above_baseline);
    auto glyph = std::make_unique<dlib::letter>(static_cast<unsigned short>(width),
                                                static_cast<unsigned short>(set.size()));
    for (std::size_t i = 0; i < set.size(); ++i)
        (*glyph)[static_cast<unsigned short>(i)] =
            dlib::letter::point(static_cast<signed char>(set[i].first),
                                static_cast<signed char>(set[i].second - unifont_baseline_row + lowered));
    return glyph;
}
} // namespace

hex_glyphs::hex_glyphs(std::string path_, long rows_above_baseline_)
    : path(std::move(path_)), rows_above_baseline(rows_above_baseline_)
{
}

void hex_glyphs::index_file() const
{
    // Set before reading, so an unreadable file leaves an empty index and is not tried again.
    indexed = true;
    const std::string text = whole_file(path).value_or("");
    // Offsets are stored in 32 bits, so lines starting beyond that range are left out.
    for (std::size_t start = 0; start < text.size() && start <= UINT32_MAX;)
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // Eight characters hold the longest accepted prefix, six digits and a colon, without
        // copying the bits.
        const long code = code_point_of(text.substr(start, std::min<std::size_t>(end - start, 8)));
        if (code >= 0)
            offsets.emplace_back(static_cast<dlib::unichar>(code), static_cast<std::uint32_t>(start));
        start = end + 1;
    }
    // Pairs sort by code point, then offset, so when a code point has several lines the search in
    // find() lands on the earliest.
    std::sort(offsets.begin(), offsets.end());
    offsets.shrink_to_fit();
}

const dlib::letter* hex_glyphs::find(dlib::unichar ch) const
{
    const std::lock_guard<std::mutex> lock(guard);
    if (const auto done = built.find(ch); done != built.end())
        return done->second.get();
    if (!indexed)
        index_file();
    // Offset 0 is the least possible, so this finds the first entry for the code point, if there
    // is one.
    const auto at = std::lower_bound(offsets.begin(), offsets.end(), std::make_pair(ch, std::uint32_t{0}));
    if (at == offsets.end() || at->first != ch)
        return nullptr;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    in.seekg(at->second);
    std::getline(in, line);
    // A carriage return left by CRLF line ends would make the digit count wrong and the glyph be
    // refused.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // The entry is made before decoding, so a failure stays as nullptr and the file is not opened
    // again for this character.
    auto& glyph = built[ch];
    if (code_point_of(line.substr(0, 8)) == static_cast<long>(ch)) // not a file replaced since indexed
        glyph = letter_of(line.substr(line.find(':') + 1), rows_above_baseline);
    return glyph.get();
}
} // namespace facefinder
