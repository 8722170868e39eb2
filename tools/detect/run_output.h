#pragma once
// Everything a run writes, in photograph order: the result lines on standard output, the errors
// on standard error, the XML dataset (rewritten now and then, so a killed run still leaves most
// of its work), and the totals behind the exit status.

#include "batch/photo_search.h"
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
};

class run_output
{
public:
    // `progress` is cleared before anything is printed and redrawn by the caller.
    run_output(const detect_options& options, progress_line& progress);

    // Writes the dataset file with no image yet, so that a wrong --xml path is known before any
    // search and a valid file exists from the start.
    //   throws: std::runtime_error naming the file and the reason.
    void start_dataset();

    // Prints the photograph's lines or its error, adds it to the dataset when it was searched.
    void deliver(const std::string& photo, const photo_outcome& outcome);

    // An error that is not a photograph's search ("PATH: reason"), counted as a failure.
    void report_failure(const std::string& message);

    // A remark that is not a failure (a file passed over).
    void note(const std::string& message);

    // Writes the dataset with every photograph delivered (unless an earlier write failed: that
    // was reported and the file keeps its last good content).
    void finish();

    const run_totals& totals() const { return counts; }

private:
    void print_error(const std::string& message);
    void write_dataset();

    const detect_options& options;
    progress_line& progress;
    std::vector<dataset_image> images;
    run_totals counts;
    std::chrono::steady_clock::time_point last_dataset_write;
    bool dataset_failed = false;
};
} // namespace facefinder
