/*
 * Converts names between raw bytes, a printable escaped form and UTF-32. sequence_at is the one
 * judge of what is valid UTF-8: shown_text, to_utf32 and next_character step by its result, or by
 * one byte when it returns 0, so they move on past bad input and agree on where characters begin.
 * escape_at is likewise shared by the writing and the reading side, which is what makes the
 * escaped form reversible. The functions keep no state between calls.
 */
#include "gui/shown_text.h"

namespace facefinder
{
namespace
{
constexpr dlib::unichar replacement_character = 0xFFFD;
const char hex_digits[] = "0123456789ABCDEF";

// The length of the valid UTF-8 sequence that starts at `pos` (its code point in `code`), or 0
// when the byte there does not start one: no overlong form, no surrogate, nothing beyond U+10FFFF.
std::size_t sequence_at(const std::string& text, std::size_t pos, dlib::unichar& code)
{
    // The cast keeps bytes above 0x7F from turning negative where char is signed.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80)
    {
        code = lead;
        return 1;
    }
    std::size_t length = 0;
    dlib::unichar least = 0;
    // The lead's low bits start the code: C3 A9 becomes 3 << 6 | 0x29 = 0xE9.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, least = 0x80, code = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, least = 0x800, code = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, least = 0x10000, code = lead & 0x07;
    else
        return 0;
    if (pos + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
    {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(pos + i) & 0x3F);
    }
    // E0 80 80 passes the bit tests but gives 0, below the least value 0x800 for three bytes.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Whether an escape "\xHH" starts at `pos`.
bool escape_at(const std::string& text, std::size_t pos)
{
    // All four characters must be there; lower-case digits do not count, and escaped never writes
    // them.
    return pos + 3 < text.size() && text[pos] == '\\' && text[pos + 1] == 'x' &&
           hex_value(text[pos + 2]) >= 0 && hex_value(text[pos + 3]) >= 0;
}

std::string escaped(unsigned char byte)
{
    return {'\\', 'x', hex_digits[byte >> 4], hex_digits[byte & 0x0F]};
}
} // namespace

std::string shown_text(const std::string& bytes)
{
    std::string shown;
    shown.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();)
    {
        dlib::unichar code = 0;
        const std::size_t length = sequence_at(bytes, pos, code);
        // A literal \x41 in a name becomes \x5Cx41, which shown_bytes turns back into \x41 and not
        // into A.
        if (length == 0 || escape_at(bytes, pos))
        {
            shown += escaped(static_cast<unsigned char>(bytes[pos]));
            // Just one byte is passed, so a valid character right after a broken lead is still
            // found.
            ++pos;
            continue;
        }
        shown.append(bytes, pos, length);
        pos += length;
    }
    return shown;
}

std::string shown_bytes(const std::string& shown)
{
    std::string bytes;
    bytes.reserve(shown.size());
    for (std::size_t pos = 0; pos < shown.size();)
    {
        if (escape_at(shown, pos))
        {
            bytes += static_cast<char>(hex_value(shown[pos + 2]) * 16 + hex_value(shown[pos + 3]));
            pos += 4;
            continue;
        }
        bytes += shown[pos++];
    }
    return bytes;
}

dlib::ustring to_utf32(const std::string& utf8)
{
    dlib::ustring text;
    // The byte count is an upper bound, as a character takes at least one byte.
    text.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();)
    {
        dlib::unichar code = 0;
        const std::size_t length = sequence_at(utf8, pos, code);
        text.push_back(length ? code : replacement_character);
        pos += length ? length : 1;
    }
    return text;
}

std::string to_utf8(const dlib::ustring& text)
{
    std::string utf8;
    utf8.reserve(text.size());
    for (dlib::unichar code : text)
    {
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = replacement_character;
        // For example, 0x20AC falls in the third case and gives E2 82 AC.
        if (code < 0x80)
            utf8 += static_cast<char>(code);
        else if (code < 0x800)
            utf8 += {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
        else if (code < 0x10000)
            utf8 += {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (code & 0x3F))};
        else
            utf8 += {static_cast<char>(0xF0 | (code >> 18)), static_cast<char>(0x80 | ((code >> 12) & 0x3F)),
                     static_cast<char>(0x80 | ((code >> 6) & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
    }
    return utf8;
}

std::size_t next_character(const std::string& text, std::size_t pos)
{
    dlib::unichar code = 0;
    const std::size_t length = sequence_at(text, pos, code);
    // A stray byte advances by 1, the same step to_utf32 takes, so characters counted here match
    // its elements.
    return pos + (length ? length : 1);
}
} // namespace facefinder
