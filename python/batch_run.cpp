/*
 * Turns outcomes that arrive one at a time into a run's output, while the searching is done by the
 * caller. The start call comes first because it fills the list that deliver indexes, and finish
 * comes last. The totals kept by the output object are the shared state: they pick the next
 * photograph and feed the bar, the summary and the exit status.
 */
#include "python/batch_run.h"

#include "platform/terminal.h"
#include "tools/detect/run_report.h"

#include <cstdio>

batch_run::batch_run(const detect_options& options)
    : options(options), progress(stderr, is_terminal(stderr)), to_terminal(is_terminal(stderr)),
      out(this->options, progress), started_at(std::chrono::steady_clock::now())
{
}

const std::vector<std::string>& batch_run::start()
{
    found = discover_photographs(options.paths, options.recursive, "");
    try
    {
        out.start_dataset();
    }
    catch (const std::exception& e)
    {
        throw setup_error(e.what());
    }
    report_discovery(found, out);
    return found.photos;
}

void batch_run::deliver(const photo_outcome& outcome)
{
    // The done count is the index of the photograph; at throws when outcomes outnumber
    // photographs.
    out.deliver(found.photos.at(out.totals().done), outcome);
    show_progress();
}

void batch_run::show_progress()
{
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started_at;
    progress.show({out.totals().done, found.photos.size(), out.totals().faces, elapsed.count()});
}

int batch_run::finish(bool interrupted)
{
    progress.clear();
    out.finish();
    print_summary(out.totals(), found.photos.size(), to_terminal);
    return exit_status(out.totals(), options, interrupted ? stop_request::after_current : stop_request::none);
}
