#pragma once
// Whether a photograph may be searched, decided before it is decoded: its header must be sound,
// and its search's estimated peak memory must fit in the budget of the run. The batch tool and the
// Python module decide alike, so a photograph is refused with the same words by both.

#include "engine/detector_bank.h"
#include "engine/photo_header.h"

#include <cstdint>
#include <string>

struct photo_admission
{
    std::uint64_t bytes = 0; // to hold from the budget while the photograph is searched
    std::string refusal;     // why it cannot be searched at all; empty when admitted
    bool too_large = false;  // refused because its search could never fit in the budget
};

// Admits a picture of the size `header` gives (decoded or, for pixels already in memory, copied).
//   ensures: refusal empty and bytes == batch_search_bytes(header, scales, draw) when that fits in
//            `capacity_bytes`; otherwise too_large, bytes == 0 and refusal says how large the
//            photograph is, what its search needs and which options make it fit.
photo_admission admit_picture(const photo_header& header, search_scales scales, bool draw,
                              std::uint64_t capacity_bytes);

// Reads the header of the file `photo` and admits it as admit_picture does.
//   ensures: a refusal with read_photo_header's message when the header cannot be read; never throws
//            for a bad file.
photo_admission admit_photo_file(const std::string& photo, search_scales scales, bool draw,
                                 std::uint64_t capacity_bytes);
