#pragma once
// What a run of `facefind detect` says besides the photographs' results: the detector bank it
// could not load, the journal it cannot resume, the closing summary, and the exit status.

#include "batch/run_journal.h"
#include "engine/detector_bank.h"
#include "tools/detect/detect_options.h"
#include "tools/detect/interrupt_watch.h"
#include "tools/detect/run_output.h"

#include <memory>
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

// The settings the run's outcomes depend on, as its journal records them.
run_settings settings_of(const detect_options& options, const detector_bank& bank);

// The journal of --journal (null without it), opened or started for `settings`.
//   throws: setup_error "cannot use the journal FILE: ..." naming what is wrong, and for a journal
//           of other settings each setting that differs, in the command line's terms.
std::unique_ptr<run_journal> open_run_journal(const std::string& file, const run_settings& settings);

// The note that the journal's last record was cut short, or damaged (`damage`: why; "" for a
// record cut short), and dropped.
void note_dropped_record(const std::string& file, const std::string& damage, run_output& out);

// "N of M photographs done, F faces, K failed" on standard error, when something failed or a
// person is watching.
void print_summary(const run_totals& totals, size_t photos, bool to_terminal);

// 0 every photograph searched; 1 some failed, or the journal could not be written; 130 stopped by
// Ctrl-C. With --query: 0 a face was found, 1 none, 2 none and something failed.
int exit_status(const run_totals& totals, const detect_options& options, stop_request stop);
} // namespace facefinder
