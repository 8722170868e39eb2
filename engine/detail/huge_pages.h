#pragma once
// A hint for the engine's large buffers: back them with huge pages where the kernel allows them
// on request (transparent huge pages in "madvise" mode, as on the machines here).
//
// The first touch of fresh memory costs a page fault per 4 KB page, and on a virtual machine each
// fault is dear: over a 10 megapixel photograph the faults of the level images and the FHOG
// histogram took a tenth of the search. A 2 MB page takes one fault for 512 of them. The hint
// changes no value and is harmless where huge pages are off.

#include <cstddef>

namespace facefinder
{
// Asks for huge pages for the whole 2 MB pages inside [data, data + bytes). Call it after the
// allocation and before the memory is first written.
void advise_huge_pages(void* data, std::size_t bytes);
} // namespace facefinder
