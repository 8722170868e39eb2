#pragma once
// What a run of `facefind detect` says besides the photographs' results: the detector bank it
// could not load, the files passed over, the closing summary, and the exit status.

#include "batch/photo_discovery.h"
#include "engine/detector_bank.h"
#include "tools/detect/detect_options.h"
#include "tools/detect/interrupt_watch.h"
#include "tools/detect/run_output.h"

#include <stdexcept>
#include <string>

namespace facefinder
{
constexpr int exit_interrupted = 130; // 128 + SIGINT, as shells report it

// The run cannot start (exit_usage): no detector bank, a dataset file that cannot be written, a
// --draw folder that cannot be made.
class setup_error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The bank of the run: the detector files of `models_dir` (the shipped ones when empty) for `scales`.
//   throws: setup_error "cannot load the detector files: REASON (name the folder that holds them
//           with --models DIR)", REASON as detector_bank gives it.
detector_bank load_run_bank(const std::string& models_dir, search_scales scales);

// Notes the files and folders passed over (the first few, then how many more), and reports the
// folders that could not be listed as failures.
void report_discovery(const photo_discovery& found, run_output& out);

// "N of M photographs done, F faces, K failed" on standard error, when something failed or a
// person is watching.
void print_summary(const run_totals& totals, size_t photos, bool to_terminal);

// 0 every photograph searched; 1 some failed; 130 stopped by Ctrl-C. With --query: 0 a face was
// found, 1 none, 2 none and something failed.
int exit_status(const run_totals& totals, const detect_options& options, stop_request stop);
} // namespace facefinder
