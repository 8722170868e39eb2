#pragma once
// The common frame of a facefind subcommand: what a failure looks like to the user.

#include <functional>
#include <string>

namespace facefinder
{
constexpr int exit_failure = 1; // bad input or a failed step; the message says which
constexpr int exit_usage = 2;   // the command line itself is wrong

// "facefind NAME: MESSAGE", the form of every message a subcommand writes to standard error.
std::string command_message(const std::string& name, const std::string& message);

// Runs `body` and turns its exceptions into a message on standard error:
//   usage_error     -> "facefind NAME: MESSAGE" and `usage`, exit_usage
//   std::exception  -> "facefind NAME: MESSAGE", exit_failure
//   ensures: returns what `body` returns when it does not throw.
int run_command(const std::string& name, const std::string& usage, const std::function<int()>& body);
} // namespace facefinder
