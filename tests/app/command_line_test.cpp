/*
 * Checks how the window program's arguments turn into an action, a list of paths and a refusal
 * text. One table pairs argument lists with the action and paths expected of them; a single loop
 * sends each through read_window_command_line and compares the results. The exact wording of a
 * refusal is checked once, after the loop.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

using namespace facefinder;

TEST(window_command_line, options_photographs_and_refusals)
{
    using action = window_start::action;
    struct case_t
    {
        std::vector<std::string> arguments;
        action what;
        std::vector<std::string> paths;
    };
    const case_t cases[] = {
        {{}, action::open_window, {}},
        {{"a.jpg"}, action::open_window, {"a.jpg"}},
        {{"photos/"}, action::open_window, {"photos/"}},
        {{"a.jpg", "b.jpg", "set.xml"}, action::open_window, {"a.jpg", "b.jpg", "set.xml"}},
        // the first argument decides: after a path, every argument is a path
        {{"a.jpg", "--help", "b.jpg"}, action::open_window, {"a.jpg", "--help", "b.jpg"}},
        {{"./-a.jpg"}, action::open_window, {"./-a.jpg"}},
        {{"--", "-a.jpg", "-b.jpg"}, action::open_window, {"-a.jpg", "-b.jpg"}},
        {{"--"}, action::open_window, {}},
        {{"-"}, action::open_window, {"-"}}, // not an option, as getopt has it
        {{"--help"}, action::print_usage, {}},
        {{"-h", "a.jpg"}, action::print_usage, {}},
        {{"--version"}, action::print_version, {}},
        {{"-v"}, action::refuse, {}},
        {{"--helpme"}, action::refuse, {}},
        {{"-a.jpg"}, action::refuse, {}},
    };
    for (const case_t& c : cases)
    {
        const window_start start = read_window_command_line(c.arguments);
        // front() of an empty vector is undefined, so the case without arguments needs a name of
        // its own.
        const std::string named = c.arguments.empty() ? "(none)" : c.arguments.front();
        EXPECT_EQ(start.what, c.what) << named;
        EXPECT_EQ(start.paths, c.paths) << named;
        // A text has to be there exactly when the action is refuse: both sides are false for -v
        // and true for --help.
        EXPECT_EQ(start.refusal.empty(), c.what != action::refuse) << named;
    }
    EXPECT_EQ(read_window_command_line({"-a.jpg"}).refusal,
              "unknown option '-a.jpg' (a photograph named so is given as ./-a.jpg)");
}
