#pragma once
// One photograph through the whole search: read once, admitted against the memory budget,
// decoded upright, searched, its faces brought back to the pixels as stored, filtered by the
// caller's size and confidence limits and, when asked, drawn into a picture. Everything that goes
// wrong comes back as data (a failure, its detail and its figures) for the front end to word.
//
// THREAD SAFETY: search_photograph may run in any number of threads at once over one request;
// the bank and the budget are shared safely.

#include "batch/admission.h"
#include "batch/face_copies.h"
#include "batch/memory_budget.h"
#include "engine/detector_bank.h"
#include "engine/detector_types.h"
#include "photo_io/photograph.h"

#include <dlib/array2d.h>

#include <optional>
#include <string>
#include <variant>

namespace facefinder
{
struct search_request
{
    const detector_bank* bank = nullptr; // shared by every search of the run; outlives it
    search_scales scales;
    long min_size = 0;           // faces narrower or lower than this many pixels are left out
    double min_confidence = 0.0; // faces scoring less are left out (0: every face the search keeps)
    std::uint64_t max_pixels = default_max_pixels; // a photograph decoding to more is refused
    copy_request copies;                           // none by default
};

// The pictures made of one photograph after its search; "" for none.
struct photo_pictures
{
    std::string boxes; // the file its faces are drawn into (photograph_picture.h)
    std::string copy;  // the file name of its copies (face_copies.h), in the request's folders

    bool any() const { return !boxes.empty() || !copy.empty(); }
};

// Whether `confidence` may be a search's min_confidence: a finite number of at least 0. A
// detector's confidence is finite, so an infinite limit could only ever mean "no face": the front
// ends refuse it as they refuse a negative one.
bool valid_min_confidence(double confidence);

enum class photo_failure
{
    none,
    unreadable,     // not a photograph that can be searched, or its file cannot be read: see detail
    too_large,      // its search could never fit in the memory allowed: see refusal
    out_of_memory,  // memory ran out while `step` ran
    picture_failed, // searched, but its picture or a copy could not be made or written: see detail
};

enum class search_step
{
    reading,
    searching,
    drawing,
};

struct photo_outcome
{
    bool searched = false; // the search ran to the end; `faces` holds its result
    found_faces faces;     // in the pixels as stored, in the engine's order
    photo_failure failure = photo_failure::none;
    search_step step = search_step::reading; // where an out_of_memory failure happened
    std::string detail;                      // the reason given by the layer below, in its words
    std::optional<too_large> refusal;        // the figures of a too_large failure
    unsigned frames = 1;                     // images in an animated GIF or WebP: only the first was searched
};

// A photograph read and found searchable, with the bytes its search is to hold from the budget.
struct admitted_photograph
{
    photograph photo;
    std::uint64_t bytes = 0;
};

// Reads the file `path` (its only read from disk, unless a picture is drawn) and decides from its
// header whether its search may start: search_bytes(header, scales, draw) must fit in
// `allowed_bytes`, and it may decode to no more than `max_pixels` (check_fits).
//   ensures: the photograph when it may; otherwise the outcome that refuses it (unreadable with
//            the reader's detail, or too_large with its figures). Never throws.
std::variant<admitted_photograph, photo_outcome> admit_photograph(const std::string& path,
                                                                  search_scales scales, bool draw,
                                                                  std::uint64_t allowed_bytes,
                                                                  std::uint64_t max_pixels);

// Searches an admitted photograph, its loops where `threads` says (face_search.h); then draws the
// faces into pictures.boxes (photograph_picture.h) and writes its copies under pictures.copy
// (face_copies.h: the faces reported hidden, or with request.copies.hide_all every face the search
// kept, those min_size and min_confidence leave out included), each when named.
//   requires: request.bank built for request.scales, outliving the call; the admission's bytes held
//             (admitted for a picture when pictures.any()).
//   ensures:  never throws.
photo_outcome search_admitted(const photograph& photo, const search_request& request,
                              const photo_pictures& pictures = {},
                              search_threads threads = search_threads::team);

// admit_photograph, then search_admitted with the admission's bytes held from `budget` (waiting
// while others hold too much).
//   ensures: never throws; nullopt only when the budget was cancelled before the search started.
std::optional<photo_outcome> search_photograph(const std::string& path, const search_request& request,
                                               memory_budget& budget);

// Searches 8-bit grey pixels already in memory, upright as given; the caller admits them (by
// check_fits on their size) and holds their bytes.
//   requires: as search_admitted; gray not empty.
//   ensures:  as search_admitted; `gray` holds the image at the largest scale searched.
photo_outcome search_gray_in_place(dlib::array2d<unsigned char>& gray, const search_request& request);
} // namespace facefinder
