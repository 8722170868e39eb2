#pragma once
// A broken promise found by a fuzz target: said on standard error, then abort(), which both
// libFuzzer and the replay program report as a failed input.

#include <cstdio>
#include <cstdlib>

namespace facefinder
{
inline void fuzz_check(bool holds, const char* promise)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz target: broken promise: %s\n", promise);
    std::abort();
}
} // namespace facefinder
