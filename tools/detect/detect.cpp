// facefind detect: the window's face search over many photographs.

#include "engine/detector_bank.h"
#include "platform/memory_info.h"
#include "platform/terminal.h"
#include "tools/commands.h"
#include "tools/common/command_main.h"
#include "tools/common/models_dir.h"
#include "tools/detect/detect_options.h"
#include "tools/detect/face_pictures.h"
#include "tools/detect/interrupt_watch.h"
#include "tools/detect/photo_discovery.h"
#include "tools/detect/run_output.h"
#include "tools/detect/search_batch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <thread>

namespace fs = std::filesystem;

namespace
{
constexpr int exit_all_searched = 0;
constexpr int exit_some_failed = exit_failure;
constexpr int exit_interrupted = 130; // 128 + SIGINT, as shells report it
constexpr int query_exit_no_face = 1;
constexpr int query_exit_no_face_and_failures = 2;

constexpr std::chrono::milliseconds progress_interval{100};
constexpr size_t max_notes_shown = 20;

// Thrown when the run cannot start; exit status 2.
class setup_error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

detector_bank load_detector_bank(const detect_options& options)
{
    const std::string models_dir =
        options.models_dir.empty() ? shipped_models_directory() : options.models_dir;
    try
    {
        return detector_bank(models_dir, {options.find_small, options.find_very_small});
    }
    catch (const std::exception& e)
    {
        throw setup_error(std::string("cannot load the detector files: ") + e.what() +
                          " (name the folder that holds them with --models DIR)");
    }
}

std::vector<std::string> picture_paths(const std::vector<std::string>& photos, const std::string& draw_dir)
{
    std::vector<std::string> paths;
    if (draw_dir.empty())
        return paths;
    std::error_code error;
    fs::create_directories(draw_dir, error);
    if (error)
        throw setup_error("cannot create the --draw folder " + draw_dir + ": " + error.message());
    for (const std::string& name : picture_names(photos))
        paths.push_back((fs::path(draw_dir) / name).string());
    return paths;
}

void report_discovery(const photo_discovery& found, run_output& out)
{
    const size_t shown = std::min(found.notes.size(), max_notes_shown);
    for (size_t i = 0; i < shown; ++i)
        out.note(found.notes[i]);
    if (found.notes.size() > shown)
        out.note("and " + std::to_string(found.notes.size() - shown) + " more files or folders passed over");
    for (const std::string& error : found.errors)
        out.report_failure(error);
    if (found.photos.empty())
        out.note("no photographs found");
}

// Hands the outcomes to `out` in photograph order until the batch is exhausted or Ctrl-C asks
// to stop; returns the last stop request.
stop_request deliver_in_order(search_batch& batch, const std::vector<std::string>& photos, run_output& out,
                              progress_line& progress)
{
    interrupt_watch interrupts;
    const auto start = std::chrono::steady_clock::now();
    bool stop_announced = false;
    while (!batch.exhausted())
    {
        const size_t index = batch.position();
        if (std::optional<photo_outcome> outcome = batch.next(progress_interval))
            out.deliver(photos[index], *outcome);
        const stop_request stop = interrupts.requested();
        if (stop == stop_request::now)
        {
            for (auto& [ready_index, ready] : batch.take_ready())
                out.deliver(photos[ready_index], ready);
            return stop;
        }
        if (stop == stop_request::after_current && !stop_announced)
        {
            batch.stop_starting();
            out.note("stopping after the photographs being searched (Ctrl-C again to stop at once)");
            stop_announced = true;
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        progress.show({out.totals().done, photos.size(), out.totals().faces, elapsed.count()});
    }
    return stop_announced ? stop_request::after_current : stop_request::none;
}

int exit_status(const run_totals& totals, const detect_options& options, stop_request stop)
{
    if (stop != stop_request::none)
        return exit_interrupted;
    if (options.query && totals.faces > 0)
        return exit_all_searched;
    if (options.query)
        return totals.failed > 0 ? query_exit_no_face_and_failures : query_exit_no_face;
    return totals.failed > 0 ? exit_some_failed : exit_all_searched;
}

void print_summary(const run_totals& totals, size_t photos, bool to_terminal)
{
    if (totals.failed == 0 && !to_terminal)
        return;
    const std::string summary = std::to_string(totals.done) + " of " + std::to_string(photos) +
                                " photographs done, " + std::to_string(totals.faces) + " faces, " +
                                std::to_string(totals.failed) + " failed";
    std::cerr << command_message("detect", summary) << "\n";
}

int run_batch(const detect_options& options)
{
    const detector_bank bank = load_detector_bank(options);
    search_request request;
    request.bank = &bank;
    request.scales = bank.scales();
    request.min_size = options.min_size;

    const photo_discovery found = discover_photographs(options.paths, options.recursive, options.draw_dir);
    const std::vector<std::string> pictures = picture_paths(found.photos, options.draw_dir);

    const bool to_terminal = is_terminal(stderr);
    progress_line progress(stderr, to_terminal);
    run_output out(options, progress);
    try
    {
        out.start_dataset();
    }
    catch (const std::exception& e)
    {
        throw setup_error(e.what());
    }
    report_discovery(found, out);

    memory_budget budget(options.max_memory_bytes ? options.max_memory_bytes : memory_for_searches());
    search_batch batch(found.photos, pictures, request, budget, options.jobs ? options.jobs : default_jobs());
    const stop_request stop = deliver_in_order(batch, found.photos, out, progress);
    progress.clear();
    out.finish();
    print_summary(out.totals(), found.photos.size(), to_terminal);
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

int run_detect(int argc, char** argv)
{
    return run_command("detect", detect_usage(),
                       [&]
                       {
                           const detect_options options = parse_detect_options(argc, argv);
                           if (options.help)
                           {
                               std::cout << detect_usage();
                               return exit_all_searched;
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
