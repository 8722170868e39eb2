// facefind detect: the window's face search over many photographs.

#include "batch/photograph_picture.h"
#include "batch/search_batch.h"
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
constexpr std::chrono::milliseconds progress_interval{100};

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

int run_batch(const detect_options& options)
{
    const detector_bank bank =
        load_run_bank(options.models_dir, {options.find_small, options.find_very_small});
    search_request request;
    request.bank = &bank;
    request.scales = bank.scales();
    request.min_size = options.min_size;
    request.min_confidence = options.min_confidence;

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
