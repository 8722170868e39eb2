#pragma once
// The output side of `facefind detect` for runs whose searches happen elsewhere (the tasks of a
// Dask cluster): the same result lines, errors, notes, progress bar, dataset file, summary and
// exit status, from the same code, fed with outcomes as they come back.

#include "tools/detect/detect_options.h"
#include "tools/detect/photo_discovery.h"
#include "tools/detect/photo_search.h"
#include "tools/detect/progress_bar.h"
#include "tools/detect/run_output.h"

#include <chrono>
#include <string>
#include <vector>

class batch_run
{
public:
    // A run writing its dataset to `xml_file` (none when empty), tab-separated lines, small faces
    // as `options` say; the progress bar shows when standard error is a terminal.
    explicit batch_run(const detect_options& options);

    batch_run(const batch_run&) = delete;
    batch_run& operator=(const batch_run&) = delete;

    // Finds the photographs of `options.paths`, writes the empty dataset, and notes what was
    // passed over, as facefind detect starts.
    //   ensures: the photographs in the order they are to be delivered.
    //   throws:  setup_error when the dataset file cannot be written.
    const std::vector<std::string>& start();

    // Delivers the next photograph's outcome (in the order start gave) and redraws the progress bar.
    void deliver(const photo_outcome& outcome);

    // Redraws the progress bar while the next outcome is awaited.
    void show_progress();

    // Clears the progress bar, writes the dataset with every photograph delivered, prints the
    // summary; the exit status facefind detect would give (`interrupted`: stopped by Ctrl-C).
    int finish(bool interrupted);

private:
    const detect_options options;
    progress_line progress;
    const bool to_terminal;
    run_output out;
    photo_discovery found;
    const std::chrono::steady_clock::time_point started_at;
};
