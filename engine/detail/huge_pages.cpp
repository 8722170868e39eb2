#include "engine/detail/huge_pages.h"

#include <cstdint>
#include <sys/mman.h>

namespace facefinder
{
void advise_huge_pages(void* data, std::size_t bytes)
{
    constexpr std::uintptr_t huge_page_bytes = std::uintptr_t(2) << 20;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
    const std::uintptr_t end = (begin + bytes) & ~(huge_page_bytes - 1);
    // A refusal (no huge pages in this kernel) leaves ordinary pages, which is what we had.
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}
} // namespace facefinder
