#pragma once
// Team sizes of the engine's OpenMP loops.

#include <omp.h>

// Every parallel loop of the engine runs on exactly this many threads, whatever the number of
// processors, with a static schedule.
constexpr int engine_team_size = 4;

// The team for a loop inside pyramid building, which may also be reached from inside the detector
// loop (a pyramid per detector): there it runs on the calling thread alone, never as a nested team.
inline int inner_team_size()
{
    return omp_in_parallel() ? 1 : engine_team_size;
}
