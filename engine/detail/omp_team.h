#pragma once
// Team sizes of the engine's OpenMP loops.

#include "engine/detector_types.h"

#include <omp.h>

namespace facefinder
{
// Every parallel loop of the engine runs on exactly this many threads, whatever the number of
// processors, with a static schedule (or on the calling thread alone, where it is asked to be).
constexpr int engine_team_size = 4;

// The team for a loop of pyramid building or extraction, which a caller may reach from inside a
// parallel region of its own: there it runs on the calling thread alone, never as a nested team.
inline int inner_team_size()
{
    return omp_in_parallel() ? 1 : engine_team_size;
}

// The team of a search's loops: inner_team_size(), or 1 on the calling thread alone.
inline int team_size(search_threads threads)
{
    return threads == search_threads::calling_thread ? 1 : inner_team_size();
}
} // namespace facefinder
