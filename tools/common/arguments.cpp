/*
 * Splits a subcommand's words into positionals and pairs of option name and value, then answers
 * typed questions about those pairs. parse_arguments() stores a short alias under its long name,
 * so lookups must use the long one. Values stay text until number(), whole_number() or list()
 * reads them, so a malformed number is reported at that call and not while parsing.
 */
#include "tools/common/arguments.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace facefinder
{
bool parsed_arguments::has(const std::string& name) const
{
    return std::any_of(given.begin(), given.end(), [&](const auto& entry) { return entry.first == name; });
}

std::string parsed_arguments::text(const std::string& name, const std::string& fallback) const
{
    for (auto it = given.rbegin(); it != given.rend(); ++it)
        if (it->first == name)
            return it->second;
    return fallback;
}

double parsed_arguments::number(const std::string& name, double fallback, double min, double max) const
{
    // The fallback is returned as it is, without a range check.
    if (!has(name))
        return fallback;
    const std::string value = text(name);
    char* end = nullptr;
    const double parsed = std::strtod(value.c_str(), &end);
    // strtod stops at the first character it cannot use, so "3px" leaves end at 'p'. An empty
    // value would pass that test and is caught by itself. The negated range check also refuses
    // NaN, for which every comparison is false.
    if (value.empty() || *end != '\0' || !(parsed >= min && parsed <= max))
        throw usage_error(name + " wants a number from " + std::to_string(min) + " to " +
                          std::to_string(max) + ", not '" + value + "'");
    return parsed;
}

long parsed_arguments::whole_number(const std::string& name, long fallback, long min, long max) const
{
    if (!has(name))
        return fallback;
    const std::string value = text(name);
    char* end = nullptr;
    // Base 10 reads "010" as ten. On overflow strtol gives the nearest limit of long, which the
    // range check refuses if the range is narrower.
    const long parsed = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || parsed < min || parsed > max)
        throw usage_error(name + " wants a whole number from " + std::to_string(min) + " to " +
                          std::to_string(max) + ", not '" + value + "'");
    return parsed;
}

std::vector<std::string> parsed_arguments::list(const std::string& name) const
{
    std::vector<std::string> items;
    std::stringstream in(text(name));
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            items.push_back(item);
    return items;
}

void parsed_arguments::set(const std::string& name, const std::string& value)
{
    given.emplace_back(name, value);
}

parsed_arguments parse_arguments(int argc, char** argv, const std::vector<option_spec>& options)
{
    parsed_arguments args;
    for (int i = 1; i < argc; ++i)
    {
        const std::string word = argv[i];
        // A lone "-" is too short to be an option and counts as positional.
        if (word.size() < 2 || word[0] != '-')
        {
            args.positionals.push_back(word);
            continue;
        }
        const auto declared = std::find_if(options.begin(), options.end(),
                                           [&](const option_spec& option) { return option.name == word; });
        if (declared == options.end())
            throw usage_error("unknown option '" + word + "'");
        const std::string name = declared->alias.empty() ? declared->name : declared->alias;
        if (!declared->takes_value)
        {
            args.set(name, "");
            continue;
        }
        if (i + 1 >= argc)
            throw usage_error(word + " needs a value");
        // The next word is taken even when it starts with '-', so "--nuclear-norm -1" reaches the
        // range check with -1 as its value.
        args.set(name, argv[++i]);
    }
    return args;
}
} // namespace facefinder
