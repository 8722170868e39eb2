/*
 * Picks a wait setting from the user's two variables, and tells whether libgomp is already in the
 * process.
 */
#include "platform/openmp_wait.h"

#include <dlfcn.h>

namespace facefinder
{
std::optional<environment_setting> default_openmp_wait(const char* wait_policy, const char* spin_count)
{
    if (wait_policy || spin_count)
        return std::nullopt;
    return environment_setting{"GOMP_SPINCOUNT", std::to_string(openmp_barrier_spins)};
}

bool openmp_runtime_loaded()
{
    // RTLD_NOLOAD only looks for the library and never loads it; a handle found still adds a
    // reference, which dlclose gives back.
    void* runtime = ::dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (runtime)
        ::dlclose(runtime);
    return runtime != nullptr;
}
} // namespace facefinder
