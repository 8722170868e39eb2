#pragma once
// How the threads of the engine's OpenMP teams wait for the runtime, chosen for the programs and the
// Python module before the OpenMP runtime starts.
//
// GCC's runtime (libgomp) reads its wait from the environment once, as it loads (before main), and
// by default spins 300,000 times (several milliseconds) before it sleeps: at the end of every
// parallel region, and in its idle threads between regions. When other work shares the processors,
// the members spin through their time slices while the thread they wait for is not running (a run
// of searches did a tenth of its photographs). Inside a search's region the members meet at the
// engine's own barrier (engine/detail/team_barrier.h); for the runtime's waits that remain, a
// bounded spin keeps an idle machine's speed and sleeps soon enough on a busy one
// (bench/under_load.py), where sleeping at once (OMP_WAIT_POLICY=passive) would make every region
// of a search on an idle machine wait for wake-ups.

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
