#pragma once

namespace facefinder
{
// How freed memory is kept for the next search.

// Keeps freed memory in the process for reuse: allocations under 32 MB come from the heap and up to
// 64 MB of freed heap is kept rather than handed back to the kernel. A search allocates and frees
// much the same FHOG planes photograph after photograph; handed back, every page comes back as a
// page fault and a page of zeros (about a twentieth of the processor time over small photographs,
// where 200 searches took 71,000 page faults with the C library's own thresholds and 30,000 with
// these). Larger blocks, such as the planes of a many-megapixel photograph at x4, still go
// straight back to the kernel when freed.
//   requires: called at start-up, before the searches allocate.
void reuse_freed_memory();
} // namespace facefinder
