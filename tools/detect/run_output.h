#pragma once
// Everything a run writes, in photograph order: the result lines on standard output, the errors
// and notes on standard error, the XML dataset (rewritten now and then, so a killed run still
// leaves most of its work), the journal, and the totals behind the exit status.

#include "batch/photo_run.h"
#include "batch/run_journal.h"
#include "dataset/dataset_xml.h"
#include "tools/detect/detect_options.h"
#include "tools/detect/progress_bar.h"

#include <chrono>
#include <string>
#include <vector>

namespace facefinder
{
struct run_totals
{
    size_t done = 0;   // photographs handed over, failed or not
    size_t failed = 0; // photographs (or folders, or the dataset file) that went wrong
    size_t faces = 0;
    bool journal_lost = false; // the journal could not be written; the run went on without it
};

class run_output
{
public:
    // `progress` is cleared before anything is printed and redrawn by the caller. `journal` (null
    // for none) records every photograph searched.
    //   requires: progress and journal outlive the output.
    run_output(const detect_options& options, progress_line& progress, run_journal* journal);

    // Writes the dataset file with no image yet, so that a wrong --xml path is known before any
    // search and a valid file exists from the start.
    //   throws: std::runtime_error naming the file and the reason.
    void start_dataset();

    // A photograph's lines or its error (adding it to the dataset when it was searched, and to the
    // journal when it was not read from there), a note for a file passed over (the first few; the
    // rest are counted), or the failure of a folder not listed.
    void deliver(const run_item& item);

    // The notes of the walk's end: how many more files were passed over, or that no photograph
    // was found.
    void end_of_walk(std::size_t photographs_found);

    // An error that is not a photograph's search ("PATH: reason"), counted as a failure.
    void report_failure(const std::string& message);

    // A remark that is not a failure (a file passed over).
    void note(const std::string& message);

    // Flushes the journal's records to the disk when a second has passed since it last was (the
    // delivery loop calls it while it waits for a search).
    void sync_journal_if_due();

    // Writes the dataset with every photograph delivered (unless an earlier write failed: that
    // was reported and the file keeps its last good content) and flushes the journal to the disk;
    // says what a journal that could not be written lacks.
    void finish();

    const run_totals& totals() const { return counts; }

private:
    void deliver_photograph(const std::string& photo, const photo_outcome& outcome);
    void record(const run_item& item);
    // Runs `write` on the journal, if the run still has one; a journal that cannot be written is
    // reported once (not as a photograph that failed) and the run goes on without it.
    template <typename Write> void write_journal(Write write);
    void print_error(const std::string& message);
    void write_dataset();

    const detect_options& options;
    progress_line& progress;
    run_journal* journal;
    std::size_t passed_over_count = 0;
    std::vector<dataset_image> images;
    run_totals counts;
    std::chrono::steady_clock::time_point last_dataset_write;
    bool dataset_failed = false;
};
} // namespace facefinder
