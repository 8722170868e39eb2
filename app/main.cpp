// facefinder: the desktop face finder. Answers --help and --version, keeps the process to one
// processor per core, opens the main window (or says in a line that there is no display for it),
// opens the photographs named on the command line (if any; the first searched before the window
// shows), offers the work a crashed run left, and waits until the window is closed.

#include "app/command_line.h"
#include "facefinder/version.h"
#include "gui/photo_collection.h"
#include "gui/win.h"
#include "gui/x11_hints.h"
#include "platform/affinity.h"
#include "platform/memory_reuse.h"

#include <dlib/logger.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

using namespace facefinder;

namespace
{
constexpr int exit_exception = 1;
constexpr int exit_no_display = 1;

int run(const std::vector<std::string>& paths)
{
    try
    {
        win window;
        // One photograph is searched as it always was, with its line; many are opened together.
        if (paths.size() == 1 && !is_dataset_name(paths[0]) && !std::filesystem::is_directory(paths[0]))
            std::cout << "processing image " << paths[0] << std::endl;
        if (!paths.empty())
            window.open_photos(paths);
        window.show();
        window.offer_recovery();
        window.wait_until_closed();
    }
    catch (const std::exception& e)
    {
        std::cout << "\nexception thrown!" << std::endl;
        std::cout << e.what() << std::endl;
        return exit_exception;
    }
    return 0;
}

// Whether the window can open; when not, says why and what to run instead.
bool check_display()
{
    if (display_available())
        return true;
    const char* named = std::getenv("DISPLAY");
    std::cerr << "facefinder: no X display to open the window on ("
              << (named && *named ? std::string("cannot open ") + named : std::string("DISPLAY is not set"))
              << "); to find faces without a window, run 'facefind detect PHOTOGRAPH'" << std::endl;
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    const window_start start = read_window_command_line(std::vector<std::string>(argv + 1, argv + argc));
    switch (start.what)
    {
    case window_start::action::print_usage:
        std::cout << window_usage();
        return 0;
    case window_start::action::print_version:
        std::cout << "facefinder " FACEFINDER_VERSION "\n";
        return 0;
    case window_start::action::refuse:
        std::cerr << "facefinder: " << start.refusal << "\n" << window_usage_hint();
        return exit_refused;
    case window_start::action::open_window:
        break;
    }
    // Before dlib starts its event thread, which would report a missing display in its own words
    // and try :0.0 when DISPLAY is not set.
    if (!check_display())
        return exit_no_display;
    // Standard output carries only the program's own lines; dlib's log goes with the other
    // diagnostics.
    dlib::set_all_logging_output_streams(std::cerr);
    pin_to_one_processor_per_core();
    reuse_freed_memory();
    const int status = run(start.paths);
    // dlib ends its X event thread from a static destructor, waiting for it; nothing of ours needs
    // static destructors, so leave directly instead of waiting on a thread at exit.
    std::fflush(nullptr);
    std::_Exit(status);
}
