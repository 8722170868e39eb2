// Linked into each program (facefind, the window): the program starts again at once with the
// engine's OpenMP wait in its environment (platform/openmp_wait.h) when the user chose none.
//
// The runtime reads the environment in its constructor, before main and before any constructor of
// the program; a variable set there, or in a pre-initialisation function, is lost too, as the C
// library's own initialisation, which comes between, takes the environment back from the stack. So
// the program runs itself again with the variable added, once: the second start finds it set. If
// that fails (no /proc), the program goes on with the runtime's own wait.

#include "platform/openmp_wait.h"

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The C library's getenv does not know the environment yet when this runs.
const char* variable_of(char** envp, const std::string& name)
{
    for (char** entry = envp; *entry; ++entry)
        if (!std::strncmp(*entry, name.c_str(), name.size()) && (*entry)[name.size()] == '=')
            return *entry + name.size() + 1;
    return nullptr;
}

void start_with_openmp_wait(int, char** argv, char** envp)
{
    const auto setting = facefinder::default_openmp_wait(variable_of(envp, "OMP_WAIT_POLICY"),
                                                         variable_of(envp, "GOMP_SPINCOUNT"));
    if (!setting)
        return;
    std::string variable = setting->name + "=" + setting->value;
    std::vector<char*> environment;
    for (char** entry = envp; *entry; ++entry)
        environment.push_back(*entry);
    environment.push_back(variable.data());
    environment.push_back(nullptr);
    ::execve("/proc/self/exe", argv, environment.data());
}

// The dynamic loader calls the program's pre-initialisation functions before any library's
// constructor, so no thread and no runtime has started yet.
__attribute__((section(".preinit_array"),
               used)) void (*const openmp_wait_entry)(int, char**, char**) = start_with_openmp_wait;
} // namespace
