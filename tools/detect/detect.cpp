// facefind detect: the window's face search over many photographs.

#include "batch/photo_run.h"
#include "platform/memory_info.h"
#include "platform/terminal.h"
#include "tools/commands.h"
#include "tools/common/command_main.h"
#include "tools/detect/detect_options.h"
#include "tools/detect/run_report.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;

namespace facefinder
{
namespace
{
// Wait given to run.next on each pass of the delivery loop, so that Ctrl-C, the journal and the
// progress line get their turn about ten times a second even while one slow photograph holds up
// the results.
constexpr std::chrono::milliseconds progress_interval{100};
// Photographs handed to the searches ahead of the one written next, per job: enough to keep every
// job busy past a slow photograph, few enough that a stopped run has little under way.
constexpr std::size_t lookahead_per_job = 8;

void make_output_folder(const std::string& dir, const char* option)
{
    if (dir.empty())
        return;
    std::error_code error;
    fs::create_directories(dir, error);
    if (error)
        throw setup_error(std::string("cannot create the ") + option + " folder " + dir + ": " +
                          error.message());
}

const char* hiding_option(hiding_style style)
{
    switch (style)
    {
    case hiding_style::pixelate:
        return "--pixelate";
    case hiding_style::cover:
        return "--cover";
    case hiding_style::blur:
        break;
    }
    return "--blur";
}

// Hands the items to `out` in order until the run is over or Ctrl-C asks to stop; returns the
// last stop request.
stop_request deliver_in_order(photo_run& run, run_output& out, progress_line& progress,
                              const interrupt_watch& interrupts)
{
    const auto start = std::chrono::steady_clock::now();
    bool stop_announced = false;
    while (!run.over())
    {
        if (std::optional<run_item> item = run.next(progress_interval))
            out.deliver(*item);
        out.sync_journal_if_due();
        const stop_request stop = interrupts.requested();
        if (stop == stop_request::now)
        {
            for (const run_item& ready : run.take_ready())
                out.deliver(ready);
            return stop;
        }
        if (stop == stop_request::after_current && !stop_announced)
        {
            run.stop_starting();
            out.note("stopping after the photographs being searched (Ctrl-C again to stop at once)");
            stop_announced = true;
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        progress.show({out.totals().done, run.photographs_found(), out.totals().faces, elapsed.count(),
                       run.still_finding()});
    }
    if (!stop_announced)
        out.end_of_walk(run.photographs_found());
    return stop_announced ? stop_request::after_current : stop_request::none;
}

int run_batch(const detect_options& options)
{
    const detector_bank bank =
        load_run_bank(options.models_dir, {options.find_small, options.find_very_small});
    search_request request;
    request.bank = &bank;
    request.scales = bank.scales();
    request.min_size = options.min_size;
    request.min_confidence = options.min_confidence;
    request.max_pixels = options.max_pixels;
    request.copies = options.copies;
    make_output_folder(options.draw_dir, "--draw");
    make_output_folder(options.copies.hidden_dir, hiding_option(options.copies.hiding.style));
    make_output_folder(options.copies.crop_dir, "--crop");

    const bool to_terminal = is_terminal(stderr);
    progress_line progress(stderr, to_terminal);
    const std::unique_ptr<run_journal> journal =
        open_run_journal(options.journal_file, settings_of(options, bank));
    run_output out(options, progress, journal.get());
    if (journal && journal->dropped_torn_record())
        note_dropped_record(options.journal_file, journal->dropped_record_damage(), out);
    try
    {
        out.start_dataset();
    }
    catch (const std::exception& e)
    {
        throw setup_error(e.what());
    }

    // Lives until the run's end: a Ctrl-C while the dataset, the journal and the summary are
    // written, or while the searches under way are waited for, must not kill the process midway.
    const interrupt_watch interrupts;
    memory_budget budget(options.max_memory_bytes ? options.max_memory_bytes : memory_for_searches());
    const unsigned jobs = options.jobs ? options.jobs : default_jobs();
    photo_walk walk(options.paths, options.recursive,
                    {options.draw_dir, options.copies.hidden_dir, options.copies.crop_dir});
    search_batch batch(request, budget, jobs);
    photo_run run(walk, batch, journal.get(), options.draw_dir, jobs * lookahead_per_job,
                  options.copies.any());
    const stop_request stop = deliver_in_order(run, out, progress, interrupts);
    progress.clear();
    out.finish();
    print_summary(out.totals(), run.photographs_found(), to_terminal);
    if (stop == stop_request::now)
    {
        // Searches under way cannot be interrupted; everything done is written, so leave them.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(exit_interrupted);
    }
    return exit_status(out.totals(), options, stop);
}
} // namespace

// Help is answered before any detector is loaded. Only setup_error is caught here, to give
// exit_usage; other exceptions, usage_error from the parser among them, pass on to run_command.
int run_detect(int argc, char** argv)
{
    return run_command("detect", detect_usage(),
                       [&]
                       {
                           const detect_options options = parse_detect_options(argc, argv);
                           if (options.help)
                           {
                               std::cout << detect_usage();
                               return 0;
                           }
                           try
                           {
                               return run_batch(options);
                           }
                           catch (const setup_error& e)
                           {
                               std::cerr << command_message("detect", e.what()) << "\n";
                               return exit_usage;
                           }
                       });
}
} // namespace facefinder
