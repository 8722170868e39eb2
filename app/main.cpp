// facefinder: the desktop face finder. Keeps the process to one processor per core, opens the main
// window, starts the search of the photograph named on the command line (if any) before showing
// it, and waits until the window is closed.

#include "gui/win.h"
#include "platform/affinity.h"
#include "platform/memory_reuse.h"

#include <dlib/logger.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

using namespace facefinder;

namespace
{
constexpr int exit_exception = 1;

int run(int argc, char** argv)
{
    try
    {
        win window;
        if (argc > 1)
        {
            std::cout << "processing image " << argv[1] << std::endl;
            window.process_image(argv[1]);
        }
        window.show();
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
} // namespace

int main(int argc, char** argv)
{
    // Standard output carries only the program's own lines; dlib's log (for instance "Unable to
    // connect to the X display.") goes with the other diagnostics.
    dlib::set_all_logging_output_streams(std::cerr);
    pin_to_one_processor_per_core();
    reuse_freed_memory();
    const int status = run(argc, argv);
    // dlib ends its X event thread from a static destructor, waiting for it; nothing of ours needs
    // static destructors, so leave directly instead of waiting on a thread at exit.
    std::fflush(nullptr);
    std::_Exit(status);
}
