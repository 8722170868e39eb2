/*
 * Turns a command line into stored options and positional words, then answers typed questions
 * about them. parse_arguments draws words from one `words` cursor and passes those that start with
 * a dash to take_long or take_short_group, which look the option up in the caller's table and may
 * draw its value from the same cursor. Values are kept as raw text in the order given. Numbers are
 * read and range-checked when number or whole_number is called, so a malformed number passes
 * parsing and throws usage_error at that later call.
 */
#include "tools/common/arguments.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

namespace facefinder
{
namespace
{
// Said with every unknown option: the usual reason is a file whose name starts with '-'.
std::string unknown_option(const std::string& option, const std::string& word)
{
    return "unknown option '" + option + "'" + (option == word ? "" : " in '" + word + "'") +
           " (a file whose name starts with '-' goes after '--', or as ./" + word + ")";
}

// A number as from_chars reads it, allowing a '+' before it; nullopt unless `text` is that whole.
template <typename Number> std::optional<Number> read_number(std::string_view text)
{
    // from_chars accepts a leading '-' but no '+', so "+5" is cut to "5". "+-5" keeps its plus and
    // is refused, as is a lone "+".
    if (text.size() > 1 && text[0] == '+' && text[1] != '-')
        text.remove_prefix(1);
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing `end` with the end of the text refuses a number with a tail, such as "12px"; a
    // value too large for the type arrives as an error code.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string number_text(double value)
{
    char text[400]; // room for the fixed notation of any double
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    // to_chars writes no terminating zero, so the length has to come from result.ptr.
    return std::string(text, result.ptr);
}

std::string range_text(double min, double max)
{
    return "from " + number_text(min) + " to " + number_text(max);
}

const option_spec* long_option(const std::string& name, const std::vector<option_spec>& options)
{
    std::vector<const option_spec*> candidates;
    for (const option_spec& option : options)
    {
        // An entry with an alias is a short option; its long name has an entry of its own.
        if (!option.alias.empty())
            continue;
        // An exact name wins at once, even when it is also the beginning of a longer one.
        if (option.name == name)
            return &option;
        // The size test keeps a bare "--", as typed in "--=x", from matching every long name.
        if (name.size() > 2 && option.name.compare(0, name.size(), name) == 0)
            candidates.push_back(&option);
    }
    if (candidates.empty())
        return nullptr;
    if (candidates.size() > 1)
    {
        std::string names;
        // Three candidates read as "--a, --b or --c", two as "--a or --b".
        for (std::size_t i = 0; i < candidates.size(); ++i)
            names += (i == 0 ? "" : i + 1 == candidates.size() ? " or " : ", ") + candidates[i]->name;
        throw usage_error("'" + name + "' could be " + names);
    }
    return candidates.front();
}

const option_spec* short_option(char letter, const std::vector<option_spec>& options)
{
    const std::string name = {'-', letter};
    const auto found = std::find_if(options.begin(), options.end(),
                                    [&](const option_spec& option) { return option.name == name; });
    // The pointer refers into the caller's vector, which must outlive its use.
    return found == options.end() ? nullptr : &*found;
}

std::string long_name(const option_spec& option)
{
    return option.alias.empty() ? option.name : option.alias;
}

// The words of the command line, taken one at a time.
class words
{
public:
    words(int argc, char** argv) : argc(argc), argv(argv) {}
    bool left() const { return next < argc; }
    std::string take() { return argv[next++]; }
    // The value of `option` (as typed) from the next word.
    std::string value_for(const std::string& option)
    {
        if (!left())
            throw usage_error(option + " needs a value");
        return take();
    }

private:
    int argc;
    char** argv;
    int next = 1;
};

// "--name", "--name=VALUE", "--na": one long option.
void take_long(const std::string& word, words& rest, const std::vector<option_spec>& options,
               parsed_arguments& args)
{
    // The first '=' splits the word, so "--name=a=b" gives the value "a=b". Without one, substr(0,
    // npos) keeps the whole word.
    const std::size_t equals = word.find('=');
    const std::string typed = word.substr(0, equals);
    const option_spec* option = long_option(typed, options);
    if (!option)
        throw usage_error(unknown_option(typed, word));
    if (!option->takes_value)
    {
        if (equals != std::string::npos)
            throw usage_error(option->name + " takes no value ('" + word + "')");
        args.set(option->name, "");
    }
    else
        args.set(option->name, equals != std::string::npos ? word.substr(equals + 1) : rest.value_for(typed));
}

// "-r", "-rj4", "-rj 4": short aliases, switches first and at most one with a value last.
void take_short_group(const std::string& word, words& rest, const std::vector<option_spec>& options,
                      parsed_arguments& args)
{
    for (std::size_t at = 1; at < word.size(); ++at)
    {
        const option_spec* option = short_option(word[at], options);
        if (!option)
            throw usage_error(unknown_option(std::string{'-', word[at]}, word));
        if (!option->takes_value)
        {
            args.set(long_name(*option), "");
            continue;
        }
        // The rest of the word is the value: in "-rj4", r is stored as a switch, then j takes "4".
        // With nothing left, as in "-rj", the next word is taken, even if it starts with '-'.
        args.set(long_name(*option),
                 at + 1 < word.size() ? word.substr(at + 1) : rest.value_for(option->name));
        return;
    }
}
} // namespace

bool parsed_arguments::has(const std::string& name) const
{
    return std::any_of(given.begin(), given.end(), [&](const auto& entry) { return entry.first == name; });
}

std::string parsed_arguments::text(const std::string& name, const std::string& fallback) const
{
    // Repeated options are all kept in `given`; searching from the back makes the last one count.
    for (auto it = given.rbegin(); it != given.rend(); ++it)
        if (it->first == name)
            return it->second;
    return fallback;
}

double parsed_arguments::number(const std::string& name, double fallback, double min, double max) const
{
    if (!has(name))
        return fallback;
    const std::string value = text(name);
    const std::optional<double> parsed = read_number<double>(value);
    // Written as a negated range test so that "nan", which from_chars accepts, is refused: both
    // comparisons are false for it.
    if (!parsed || !(*parsed >= min && *parsed <= max))
        throw usage_error(name + " wants a number " + range_text(min, max) + ", not '" + value + "'");
    return *parsed;
}

long parsed_arguments::whole_number(const std::string& name, long fallback, long min, long max) const
{
    if (!has(name))
        return fallback;
    const std::string value = text(name);
    const std::optional<long> parsed = read_number<long>(value);
    if (!parsed || *parsed < min || *parsed > max)
        throw usage_error(name + " wants a whole number from " + std::to_string(min) + " to " +
                          std::to_string(max) + ", not '" + value + "'");
    return *parsed;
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
    words rest(argc, argv);
    bool options_ended = false;
    while (rest.left())
    {
        const std::string word = rest.take();
        // options_ended is tested first, so a second "--" is positional. The size test lets "-"
        // and an empty word through as positionals.
        if (options_ended || word.size() < 2 || word[0] != '-')
            args.positionals.push_back(word);
        else if (word == "--")
            options_ended = true;
        else if (word[1] == '-')
            take_long(word, rest, options, args);
        else
            take_short_group(word, rest, options, args);
    }
    return args;
}
} // namespace facefinder
