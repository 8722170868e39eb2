#pragma once
// Everything a run writes, in photograph order: the result lines on standard output, the errors
// and notes on standard error, the XML dataset (written as the lines are, so a killed run leaves
// the dataset of the photographs printed), the journal, and the totals behind the exit status.

#include "batch/photo_run.h"
#include "batch/run_journal.h"
#include "dataset/dataset_file.h"
#include "tools/detect/detect_options.h"
#include "tools/detect/progress_line.h"

#include <chrono>
#include <memory>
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

    // Starts the dataset file with no image, so that a wrong --xml path is known before any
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

    // Writes the dataset's last photographs and the journal to the disk (the dataset holds every
    // photograph delivered, unless a write failed: that was reported and the file keeps the
    // photographs before); says what a journal that could not be written lacks.
    void finish();

    const run_totals& totals() const { return counts; }

private:
    void deliver_photograph(const std::string& photo, const photo_outcome& outcome);
    void record(const run_item& item);
    // Runs `write` on `output` (the journal or the dataset), if the run still has it; one that
    // cannot be written (`write` throws Failure) is given to `lost` once, and the run goes on
    // without it: a journal is reported as such, not as a photograph that failed; a dataset's
    // failure is counted as a failure of the run.
    template <typename Failure, typename Output, typename Write, typename Lost>
    void write_while_it_can(Output& output, Write write, Lost lost);
    template <typename Write> void write_journal(Write write);
    template <typename Write> void write_dataset(Write write);
    void print_error(const std::string& message);

    const detect_options& options;
    progress_line& progress;
    run_journal* journal;
    std::size_t passed_over_count = 0;
    std::unique_ptr<dataset_writer> dataset; // null without --xml, or once a write failed
    run_totals counts;
    std::chrono::steady_clock::time_point last_dataset_sync;
};
} // namespace facefinder
