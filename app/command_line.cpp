/*
 * Turns the arguments after the program's name into a window_start and supplies the usage texts.
 * Nothing here prints or exits: main acts on the returned action and writes the words to the right
 * stream.
 */
#include "app/command_line.h"

namespace facefinder
{
window_start read_window_command_line(const std::vector<std::string>& arguments)
{
    window_start start;
    // With no arguments the defaults stand: the window opens with no photograph.
    if (arguments.empty())
        return start;
    const std::string& first = arguments.front();
    // Arguments after an option are dropped: `--help a.jpg` leaves paths empty.
    if (first == "-h" || first == "--help")
        start.what = window_start::action::print_usage;
    else if (first == "--version")
        start.what = window_start::action::print_version;
    else if (first == "--")
        start.paths.assign(arguments.begin() + 1, arguments.end());
    else if (first.size() > 1 && first[0] == '-')
    {
        start.what = window_start::action::refuse;
        // main puts "facefinder: " before this text and a line end after it, so it carries
        // neither.
        start.refusal = "unknown option '" + first + "' (a photograph named so is given as ./" + first + ")";
    }
    else
        start.paths = arguments;
    // An empty first argument fails the size test above, so it is kept as a path.
    return start;
}

std::string window_usage()
{
    return "usage: facefinder [PHOTOGRAPH]\n"
           "       facefinder PHOTOGRAPH... | FOLDER | DATASET.xml\n"
           "Opens the face finder's window; a PHOTOGRAPH named is searched as the window opens.\n"
           "Several photographs, a folder's photographs or a dataset's are opened one after the\n"
           "other (Right/Left, Page Down/Page Up, Space/Backspace go to the next or previous one).\n"
           "A photograph whose name starts with '-' is given as ./-name (or after --).\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "To find faces without a window, run 'facefind detect PHOTOGRAPH' (see 'facefind --help').\n";
}

std::string window_usage_hint()
{
    return "Run 'facefinder --help' for the usage.\n";
}
} // namespace facefinder
