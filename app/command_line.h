#pragma once
// The window program's command line: photographs, folders or dataset files to open (the first
// searched as the window opens), or one of the options every Linux program answers.
//
//   facefinder [PATH...]      -h, --help      --version      -- PATH...
//
// The first argument decides: an option, or the first path; every argument after the first path
// is a path too. A first path whose name starts with '-' is named as ./-name or after "--"; any
// other first argument starting with '-' (but '-' alone) is an unknown option.

#include <string>
#include <vector>

namespace facefinder
{
struct window_start
{
    enum class action
    {
        open_window,   // with `paths` opened (win::open_photos), unless there are none
        print_usage,   // window_usage() on standard output, exit 0
        print_version, // "facefinder VERSION" on standard output, exit 0
        refuse,        // `refusal` and the usage hint on standard error, exit_refused
    };
    action what = action::open_window;
    std::vector<std::string> paths;
    std::string refusal; // what was wrong, in the program's words
};

constexpr int exit_refused = 2; // the command line itself is wrong

// What the arguments after the program's name ask for.
window_start read_window_command_line(const std::vector<std::string>& arguments);

// The usage, several lines each ending in '\n'.
std::string window_usage();
// The one line that points a refused command line to the usage.
std::string window_usage_hint();
} // namespace facefinder
