/*
 * Sets two process-wide glibc malloc thresholds; setting either also stops glibc adjusting them
 * dynamically.
 */
#include "platform/memory_reuse.h"

#include <malloc.h>

namespace facefinder
{
void reuse_freed_memory()
{
    constexpr int heap_below = 32 << 20;
    constexpr int kept_free = 64 << 20;
    mallopt(M_MMAP_THRESHOLD, heap_below);
    mallopt(M_TRIM_THRESHOLD, kept_free);
}
} // namespace facefinder
