#include "batch/json_value.h"

#include <charconv>
#include <cmath>

namespace facefinder
{
namespace
{
// Records nest two or three levels; anything far deeper is not one of ours.
constexpr int max_depth = 64;

class json_parser
{
public:
    explicit json_parser(std::string_view text) : text(text) {}

    // Accepts one value with white space around it, so a line's final '\n' does no harm, while a
    // second value on the same line is an error.
    json_value document()
    {
        json_value value = parse_value(0);
        skip_space();
        if (at != text.size())
            fail("unexpected text after the value");
        return value;
    }

private:
    // Positions in messages count from 1, while `at` counts from 0.
    [[noreturn]] void fail(const std::string& what) const
    {
        throw json_error(what + " at byte " + std::to_string(at + 1));
    }

    void skip_space()
    {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
    }

    // Skips white space even when it then returns false, so callers may find `at` moved up to the
    // next character.
    bool take(char expected)
    {
        skip_space();
        if (at < text.size() && text[at] == expected)
        {
            ++at;
            return true;
        }
        return false;
    }

    void expect(char expected)
    {
        if (!take(expected))
            fail(std::string("expected '") + expected + "'");
    }

    // Compares only the word's own length: of "truex" it takes "true", and the "x" fails in
    // whichever check comes next. substr shortens the piece near the end of the text, so a cut
    // word does not match.
    bool take_word(std::string_view word)
    {
        if (text.substr(at, word.size()) != word)
            return false;
        at += word.size();
        return true;
    }

    json_value parse_value(int depth)
    {
        // Each level of nesting is a recursive call, so this limit also bounds the stack used. The
        // outermost value has depth 0, and a value at depth 65 is refused.
        if (depth > max_depth)
            fail("nested too deeply");
        skip_space();
        // Must come before text[at] is read below; it also catches an empty text.
        if (at == text.size())
            fail("a value is missing");
        json_value value;
        const char first = text[at];
        if (first == '{')
            parse_object(value, depth);
        else if (first == '[')
            parse_array(value, depth);
        else if (first == '"')
        {
            value.type = json_value::kind::string;
            value.text = parse_string();
        }
        else if (take_word("true") || take_word("false"))
        {
            value.type = json_value::kind::boolean;
            value.boolean = first == 't';
        }
        else if (take_word("null"))
            value.type = json_value::kind::null;
        else
            parse_number(value);
        return value;
    }

    void parse_object(json_value& value, int depth)
    {
        value.type = json_value::kind::object;
        // parse_value has seen the opening brace but not consumed it.
        ++at;
        if (take('}'))
            return;
        do
        {
            skip_space();
            // Tested on each round, so a comma before the closing brace, as in {"a":1,}, is
            // refused.
            if (at == text.size() || text[at] != '"')
                fail("expected a member name");
            std::string name = parse_string();
            expect(':');
            // Names are not checked for repeats; the members are kept in the order of the text.
            value.members.emplace_back(std::move(name), parse_value(depth + 1));
        } while (take(','));
        expect('}');
    }

    void parse_array(json_value& value, int depth)
    {
        value.type = json_value::kind::array;
        ++at;
        if (take(']'))
            return;
        // After a comma a value must follow: in [1,] parse_value meets the bracket and fails.
        do
            value.items.push_back(parse_value(depth + 1));
        while (take(','));
        expect(']');
    }

    void parse_number(json_value& value)
    {
        const std::size_t start = at;
        if (at < text.size() && text[at] == '-')
            ++at;
        // Consumes a run of digits and tells whether there was at least one, which the whole part,
        // the fraction and the exponent each need.
        const auto digits = [this]
        {
            const std::size_t from = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                ++at;
            return at > from;
        };
        if (!digits())
            fail("not a JSON value");
        // The comma operator steps over the point before the digits are read, so "1." fails and
        // "1.5" goes on.
        if (at < text.size() && text[at] == '.' && (++at, !digits()))
            fail("a digit must follow the decimal point");
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E'))
        {
            ++at;
            if (at < text.size() && (text[at] == '+' || text[at] == '-'))
                ++at;
            if (!digits())
                fail("a digit must follow the exponent");
        }
        value.type = json_value::kind::number;
        // Kept as written, because the wanted type is not known yet: going through a double would
        // round integers above 2^53, such as modification times in nanoseconds.
        value.text = std::string(text.substr(start, at - start));
    }

    unsigned hex4()
    {
        // Cannot wrap, because `at` never passes the end of the text.
        if (text.size() - at < 4)
            fail("a \\u escape needs four hex digits");
        unsigned code = 0;
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + 4, code, 16);
        // from_chars stops without an error at the first character that is not a hex digit, so
        // "12g4" is caught only by comparing `end`.
        if (error != std::errc() || end != text.data() + at + 4)
            fail("a \\u escape needs four hex digits");
        at += 4;
        return code;
    }

    // Puts the lowest six bits in the last byte and works upwards: 0xe9 becomes c3 a9, and 0x20ac
    // becomes e2 82 ac.
    static void append_utf8(std::string& out, unsigned code)
    {
        if (code < 0x80)
            out += static_cast<char>(code);
        else if (code < 0x800)
        {
            out += static_cast<char>(0xc0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
        else if (code < 0x10000)
        {
            out += static_cast<char>(0xe0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
        else
        {
            out += static_cast<char>(0xf0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }

    unsigned escaped_code_point()
    {
        const unsigned code = hex4();
        if (code < 0xd800 || code > 0xdbff)
            return code;
        // The first half of a pair means nothing alone, so the second escape must follow at once;
        // take_word skips no white space.
        if (!take_word("\\u"))
            fail("a surrogate pair is cut");
        const unsigned low = hex4();
        if (low < 0xdc00 || low > 0xdfff)
            fail("a surrogate pair is cut");
        return 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
    }

    std::string parse_string()
    {
        ++at; // the opening quote
        std::string out;
        for (;;)
        {
            if (at == text.size())
                fail("a string is not closed");
            const char ch = text[at++];
            if (ch == '"')
                return out;
            // Without the cast, bytes of 0x80 and above would be negative where char is signed,
            // and UTF-8 text would be refused as control characters.
            if (static_cast<unsigned char>(ch) < 0x20)
                fail("a control character in a string");
            if (ch != '\\')
            {
                out += ch;
                continue;
            }
            if (at == text.size())
                fail("a string is not closed");
            switch (text[at++])
            {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u':
                append_utf8(out, escaped_code_point());
                break;
            default:
                // Steps back so that the message names the byte of the unknown letter itself.
                --at;
                fail("an unknown escape in a string");
            }
        }
    }

    // A view, so the caller's text must outlive the parser. The finished tree holds its own
    // strings and does not depend on it.
    std::string_view text;
    // Stays between 0 and text.size(); the bounds checks and substr calls above rely on this.
    std::size_t at = 0;
};

[[noreturn]] void wrong_type(const char* wanted)
{
    throw json_error(std::string("expected ") + wanted);
}
} // namespace

// Looks through the members in order, so the first of two with the same name wins. The pointer is
// into this value and lasts only as long as it does.
const json_value* json_value::member(std::string_view name) const
{
    for (const auto& [key, value] : members)
        if (key == name)
            return &value;
    return nullptr;
}

const std::string& json_value::as_string() const
{
    if (type != kind::string)
        wrong_type("a string");
    return text;
}

bool json_value::as_bool() const
{
    if (type != kind::boolean)
        wrong_type("true or false");
    return boolean;
}

double json_value::as_double() const
{
    if (type != kind::number)
        wrong_type("a number");
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number beyond a double's range, such as 1e999, gives an error code and is refused, not
    // turned into infinity.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        wrong_type("a finite number");
    return value;
}

std::int64_t json_value::as_integer() const
{
    if (type != kind::number)
        wrong_type("a whole number");
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at a point or an exponent, so "1.0" and "1e3" are refused here although
    // as_double takes them.
    if (error != std::errc() || end != text.data() + text.size())
        wrong_type("a whole number that fits in 64 bits");
    return value;
}

json_value parse_json(std::string_view text)
{
    return json_parser(text).document();
}

// Returns a reference into `object`, which must therefore outlive its use. A member that is
// present but null counts as found.
const json_value& required_member(const json_value& object, std::string_view name)
{
    const json_value* found = object.member(name);
    if (!found)
        throw json_error("\"" + std::string(name) + "\" is missing");
    return *found;
}
} // namespace facefinder
