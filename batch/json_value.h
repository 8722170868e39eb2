#pragma once
// A JSON text read into values, for the records this system writes itself (journals). Strings are
// kept as the bytes they stand for ("\u00e9" becomes UTF-8; bytes that are not UTF-8 are kept as
// they are, as json_string writes them); numbers keep their text, so that whole numbers beyond a
// double's 53 bits read back exactly.
//
// THREAD SAFETY: plain values and functions.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace facefinder
{
class json_error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct json_value
{
    enum class kind
    {
        null,
        boolean,
        number,
        string,
        array,
        object,
    };
    kind type = kind::null;
    bool boolean = false;
    std::string text; // a string's bytes, or a number as written
    std::vector<json_value> items;
    std::vector<std::pair<std::string, json_value>> members; // in the order written

    // The member called `name`, or nullptr (also when this is not an object).
    const json_value* member(std::string_view name) const;

    // The value as the type asked for.
    //   throws: json_error when it is of another type (or, for whole numbers, has a fraction or
    //           does not fit).
    const std::string& as_string() const;
    bool as_bool() const;
    double as_double() const;
    std::int64_t as_integer() const;
};

// Reads one JSON value; only white space may follow it.
//   throws: json_error saying what is wrong and at which byte.
json_value parse_json(std::string_view text);

// The member `name` of `object`.
//   throws: json_error naming it when it is missing.
const json_value& required_member(const json_value& object, std::string_view name);
} // namespace facefinder
