#pragma once

namespace facefinder
{
// The subcommands of facefind. Each takes the arguments after its own name and returns the
// process exit status.

int run_detect(int argc, char** argv);
int run_train(int argc, char** argv);
int run_eval(int argc, char** argv);
} // namespace facefinder
