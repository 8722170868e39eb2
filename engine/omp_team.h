#pragma once
// Team sizes of the engine's OpenMP loops.

#include <omp.h>

// Every parallel loop of the engine runs on exactly this many threads, whatever the number of
// processors, with a static schedule.
constexpr int engine_team_size = 4;

// The team for a loop that may also be reached from inside another parallel loop (a pyramid built
// per detector): there the loop runs on the calling thread alone, never as a nested team.
inline int fhog_team_size()
{
    return omp_in_parallel() ? 1 : engine_team_size;
}
