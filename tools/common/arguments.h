#pragma once
// The command-line parser shared by the facefind subcommands, by the GNU conventions:
//   --name VALUE, --name=VALUE   an option with a value (the next word is its value, whatever it is)
//   --name                       a switch; "--name=VALUE" is refused
//   --na                         any unique beginning of a long name stands for it
//   -j VALUE, -jVALUE            a short alias with a value
//   -rj4, -rj 4                  short switches grouped, the last of them may take a value
//   --                           ends the options: every word after it is a positional argument
//   -                            and every word not starting with '-' is a positional argument
// Options are declared up front, so that a typo is an error rather than a silently ignored word.
// Positional arguments may come before, between and after options; they are kept in order.
//
// THREAD SAFETY: plain functions and values.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace facefinder
{
// A command line the user should correct; facefind prints it with the usage and exits with 2.
struct usage_error : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct option_spec
{
    std::string name;  // "--window", or a short alias such as "-o"
    bool takes_value;  // false: a switch
    std::string alias; // the long name a short alias stands for ("" when `name` is long)
};

class parsed_arguments
{
public:
    std::vector<std::string> positionals;

    bool has(const std::string& name) const;
    // The last value given for `name`, or `fallback` when the option is absent.
    std::string text(const std::string& name, const std::string& fallback = "") const;
    // The last value given for `name` as a number: digits with an optional sign, point and
    // exponent ("-0.5", "1e6"); no spaces, no hexadecimal.
    //   throws: usage_error "NAME wants a number from MIN to MAX, not 'VALUE'" when it is not such a
    //           number in [min, max] (MIN and MAX as a person writes them: "from 0 to 1000000").
    double number(const std::string& name, double fallback, double min, double max) const;
    // The same for a whole number: decimal digits with an optional sign.
    //   throws: usage_error "NAME wants a whole number from MIN to MAX, not 'VALUE'".
    long whole_number(const std::string& name, long fallback, long min, long max) const;
    // The last value given for `name` split at commas, empty items left out ("a,,b" -> a, b).
    std::vector<std::string> list(const std::string& name) const;

    void set(const std::string& name, const std::string& value);

private:
    std::vector<std::pair<std::string, std::string>> given; // in command-line order
};

// Parses argv[1..argc-1] (argv[0] is the subcommand's own name).
//   ensures: options are stored under their long names, switches with the value "".
//   throws:  usage_error for an unknown or ambiguous option, an option missing its value, or a
//            switch given one; the message names the option as typed.
parsed_arguments parse_arguments(int argc, char** argv, const std::vector<option_spec>& options);
} // namespace facefinder
