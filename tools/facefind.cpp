// facefind: command-line face finding, detector training and evaluation.

#include "facefinder/version.h"
#include "platform/memory_reuse.h"
#include "tools/commands.h"
#include "tools/common/command_main.h"

#include <cstring>
#include <iostream>

using namespace facefinder;

namespace
{
void print_usage(std::ostream& out)
{
    out << "usage: facefind COMMAND [options]\n"
           "commands:\n"
           "  detect   find faces in photographs and folders of photographs\n"
           "  train    train one detector file from XML datasets\n"
           "  eval     score a detector file or the whole bank against an XML dataset\n"
           "Run 'facefind COMMAND --help' for the options of a command, 'facefind --version' for the "
           "version.\n";
}
} // namespace

int main(int argc, char** argv)
{
    reuse_freed_memory();
    // Without a command, argv[1] is the null pointer that ends the array, and strcmp must not be
    // given it, so this test comes before the comparisons.
    if (argc < 2)
    {
        print_usage(std::cerr);
        return exit_usage;
    }
    const char* command = argv[1];
    // strcmp returns 0 for equal strings, hence the negations. Only the first argument is looked
    // at here, so "facefind detect --help" goes on to run_detect.
    if (!std::strcmp(command, "--help") || !std::strcmp(command, "-h"))
    {
        print_usage(std::cout);
        return 0;
    }
    if (!std::strcmp(command, "--version"))
    {
        std::cout << "facefind " FACEFINDER_VERSION "\n";
        return 0;
    }
    // The command gets the arguments shifted by one, with its own name in the place of the
    // program's: "facefind detect a.jpg" arrives as argc 2 with argv[0] "detect".
    if (!std::strcmp(command, "detect"))
        return run_detect(argc - 1, argv + 1);
    if (!std::strcmp(command, "train"))
        return run_train(argc - 1, argv + 1);
    if (!std::strcmp(command, "eval"))
        return run_eval(argc - 1, argv + 1);
    std::cerr << "facefind: unknown command '" << command << "'\n";
    print_usage(std::cerr);
    return exit_usage;
}
