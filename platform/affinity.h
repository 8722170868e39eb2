#pragma once
// Processor affinity at start-up: the process keeps to even-numbered logical processors and each
// member of the first OpenMP team is pinned to one of them.

#include <cstdint>

// A set of logical processors, bit i = processor i.
using processor_mask = std::uint64_t;

// The process mask for a runtime whose maximum team size is `max_threads`.
//   ensures: for i = 0 .. (max_threads >> 1) - 1 the bit of processor (2 * i) mod 32 is set, and no
//            other bit: processors 0, 2, ..., 30 at most; 0 when max_threads < 2.
processor_mask process_affinity_mask(int max_threads);

// The mask of OpenMP team member `member` (member >= 0).
//   ensures: exactly the bit of processor (2 * member) mod 32.
processor_mask thread_affinity_mask(int member);

// Restricts the process to process_affinity_mask(omp_get_max_threads()), then runs one parallel
// region of the default team size in which every member asks for thread_affinity_mask(its number).
//   requires: called before any other OpenMP work.
//   ensures:  a refused request changes nothing and is not reported: an empty mask, a processor
//             the machine lacks, or a member's processor outside the process mask (the member
//             then keeps the process's processors).
void pin_to_even_processors();
