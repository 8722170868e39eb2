/*
 * Ties one decoded photograph to one set of detectors and keeps the per-scale result of its
 * search. find_faces does the costly work once and fills stored; recompose_faces merges from
 * stored alone, so it can run repeatedly with other scale choices.
 */
#include "gui/recomposable_search.h"

#include "batch/detector_folders.h"

#include <cstdio>
#include <iostream>

namespace facefinder
{
namespace
{
void print_filter_count(std::size_t count)
{
    // Flushed so that the line is in order with the rest of the console even when piped.
    std::cout << "After first filter " << count << " faces detected \n" << std::flush;
}
} // namespace

recomposable_search::recomposable_search(bool find_small, bool find_very_small)
    : bank(window_detector_folder({find_small, find_very_small}), search_scales{find_small, find_very_small})
{
}

recomposable_search::recomposable_search(const photograph& photo, bool find_small, bool find_very_small)
    : recomposable_search(find_small, find_very_small)
{
    // Printed before decoding, so the name is on the console even if the decoding throws.
    std::fprintf(stderr, "Load filename = %s \n", photo.path().c_str());
    photo.decode_upright(gray);
}

void recomposable_search::find_faces(face_list& faces, const search_cancel* cancel)
{
    search_result result = search_faces(bank, gray, bank.scales(), search_threads::team, cancel);
    // Reached only when the search did not throw; both counts are printed whichever scales were
    // chosen.
    print_filter_count(result.base_passed_filter);
    print_filter_count(result.small_passed_filter);
    stored = std::move(result.per_scale);
    const face_list found = rectangles_of(result.faces);
    faces.insert(faces.end(), found.begin(), found.end());
}

void recomposable_search::recompose_faces(face_list& faces, bool find_small, bool find_very_small) const
{
    const face_list composed =
        rectangles_of(compose_faces(stored, search_scales{find_small, find_very_small}));
    faces.insert(faces.end(), composed.begin(), composed.end());
}
} // namespace facefinder
