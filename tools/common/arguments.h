#pragma once
// A small command-line parser shared by the facefind subcommands.
//
// Options are "--name VALUE" or "--name" (a switch), declared up front so that a typo is an error
// rather than a silently ignored word; "-o" style short aliases are declared the same way.
// Everything that does not start with '-' is a positional argument, in order.

#include <stdexcept>
#include <string>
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
    //   throws: usage_error naming the option when its value is not a number in [min, max].
    double number(const std::string& name, double fallback, double min, double max) const;
    long whole_number(const std::string& name, long fallback, long min, long max) const;
    // The last value given for `name` split at commas, empty items left out ("a,,b" -> a, b).
    std::vector<std::string> list(const std::string& name) const;

    void set(const std::string& name, const std::string& value);

private:
    std::vector<std::pair<std::string, std::string>> given; // in command-line order
};

// Parses argv[1..argc-1] (argv[0] is the subcommand's own name).
//   ensures: short aliases are stored under their long names.
//   throws:  usage_error for an undeclared option or an option missing its value.
parsed_arguments parse_arguments(int argc, char** argv, const std::vector<option_spec>& options);
} // namespace facefinder
