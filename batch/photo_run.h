#pragma once
// A run over the photographs of a walk, item by item in the walk's order: each photograph with its
// outcome (searched by a search_batch, or read back from the run's journal when it was recorded
// there and has not changed since), and the files passed over and folders not listed in their
// places. Discovery, searching and handing back overlap: the walk is read only as far as the
// searches need, so the first results come at once and memory stays flat however long the run.
//
// THREAD SAFETY: one thread at a time (the batch's workers are its own).
// LIFETIME: the walk, batch and journal given must outlive the run.

#include "batch/journal_record.h"
#include "batch/photo_discovery.h"
#include "batch/photograph_picture.h"
#include "batch/run_journal.h"
#include "batch/search_batch.h"

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace facefinder
{
struct run_item
{
    discovery_step step;
    photo_outcome outcome;           // of a photograph
    std::optional<file_stamp> stamp; // of a photograph, taken when it was found (before searching)
    bool from_journal = false;       // its outcome was read from the journal, not searched
};

class photo_run
{
public:
    // `journal` may be null (nothing is read back); with `draw_dir` not empty each photograph's
    // picture is drawn into that folder under the name picture_namer gives it; with `copies` the
    // batch's request makes copies (face_copies.h), named by picture_namer for copies. At most
    // `lookahead` photographs are in the batch at once.
    //   requires: lookahead >= 1.
    photo_run(photo_walk& walk, search_batch& batch, const run_journal* journal, std::string draw_dir,
              std::size_t lookahead, bool copies = false);

    // The next item in order, waiting up to `wait` for a search to end.
    //   ensures: nullopt when it is not ready yet, or when over().
    //   throws:  journal_error when a record cannot be read back.
    std::optional<run_item> next(std::chrono::milliseconds wait);

    // True when next() will give nothing more: the walk is over and every item handed back, or
    // stop_starting() was called and every search started was handed back.
    bool over();

    // No photograph is found or started from now on; the searches under way finish and are handed
    // back, with the items before them.
    void stop_starting();

    // The items ready now (searches ended, notes, journal records), in order, skipping those still
    // searched; for a run that must end now. Nothing is handed back after.
    std::vector<run_item> take_ready();

    // Photographs found so far, and whether the walk may find more.
    std::size_t photographs_found() const { return found; }
    bool still_finding() const { return !walk_over && !stopping; }

private:
    struct pending_item
    {
        run_item item;
        std::optional<std::size_t> batch_index; // while its search is the batch's
    };

    void read_walk();
    pending_item take_front();

    photo_walk& walk;
    search_batch& batch;
    const run_journal* const journal;
    const std::string draw_dir;
    const std::size_t lookahead;
    const bool copies;
    picture_namer pictures;
    picture_namer copy_names{picture_kind::copies};
    std::deque<pending_item> pending;
    std::size_t found = 0;
    bool walk_over = false;
    bool stopping = false;
};
} // namespace facefinder
