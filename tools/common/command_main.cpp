/*
 * Runs a subcommand's body and turns a standard exception that escapes it into a message and an
 * exit status.
 */
#include "tools/common/command_main.h"

#include "tools/common/arguments.h"

#include <exception>
#include <iostream>

namespace facefinder
{
std::string command_message(const std::string& name, const std::string& message)
{
    return "facefind " + name + ": " + message;
}

int run_command(const std::string& name, const std::string& usage, const std::function<int()>& body)
{
    // usage_error is itself a std::exception, so its handler must come first or the usage would
    // not be printed.
    try
    {
        return body();
    }
    catch (const usage_error& e)
    {
        std::cerr << command_message(name, e.what()) << "\n" << usage;
        return exit_usage;
    }
    catch (const std::exception& e)
    {
        std::cerr << command_message(name, e.what()) << "\n";
        return exit_failure;
    }
}
} // namespace facefinder
