#pragma once
// How the threads of the engine's OpenMP teams wait for each other, chosen for the programs and the
// Python module before the OpenMP runtime starts.
//
// GCC's runtime (libgomp) reads its wait from the environment once, as it loads (before main), and
// by default spins 300,000 times (several milliseconds) at every barrier before it sleeps. A search
// meets its team at several barriers per pyramid level; when other work shares the processors, the
// members spin through their time slices while the member they wait for is not running, and a run
// of searches did a tenth of its photographs. Sleeping at once (OMP_WAIT_POLICY=passive) keeps such
// a run going but makes a search on an idle machine wait for every wake-up. A bounded spin keeps
// the idle machine's speed and sleeps soon enough on a busy one (bench/under_load.py).

#include <optional>
#include <string>

namespace facefinder
{
// The spins a member makes at a barrier before it sleeps, unless the user chose a wait.
constexpr unsigned long long openmp_barrier_spins = 10000;

// One environment variable to set.
struct environment_setting
{
    std::string name;
    std::string value;
};

// The variable that gives the engine's teams their wait, given the user's OMP_WAIT_POLICY and
// GOMP_SPINCOUNT (nullptr where unset).
//   ensures: {"GOMP_SPINCOUNT", openmp_barrier_spins} when neither is set; nullopt when either is set,
//            to anything, even empty: the user's choice stands as the runtime reads it.
std::optional<environment_setting> default_openmp_wait(const char* wait_policy, const char* spin_count);

// Whether GCC's OpenMP runtime is loaded in the process, so that it has read its wait already.
bool openmp_runtime_loaded();
} // namespace facefinder
