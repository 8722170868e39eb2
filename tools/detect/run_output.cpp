/*
 * Turns each delivered item of a run into printed lines, a dataset entry, a journal record and
 * updated totals. deliver() dispatches on the kind of item: photographs go on to
 * deliver_photograph(), things passed over become notes, and unlisted folders become failures.
 * Dataset and journal writes go through write_while_it_can(), which drops an output at its first
 * failure so that the run can continue. start_dataset() has to come before the first delivery, or
 * the early photographs are missing from the dataset, and finish() comes last to sync what is
 * still pending.
 */
#include "tools/detect/run_output.h"

#include "batch/result_lines.h"
#include "engine/face_search.h"
#include "photo_io/photo_header.h"
#include "tools/common/command_main.h"

#include <cstdio>

namespace facefinder
{
namespace
{
// How long the dataset's last photographs may wait for the disk (a power cut loses at most these).
constexpr std::chrono::seconds dataset_sync_interval{5};
// Files and folders passed over that are named one by one; the rest are counted.
constexpr size_t max_notes_shown = 20;

std::string passed_over_text(const passed_over& passed)
{
    switch (passed.why)
    {
    case passed_over::reason::folder_link:
        return "skipped " + passed.path + ": a link to a folder";
    case passed_over::reason::sub_folder:
        return "skipped folder " + passed.path + " (add -r to search sub-folders)";
    case passed_over::reason::fifo:
        return "skipped " + passed.path + ": a FIFO, not a regular file";
    case passed_over::reason::device:
        return "skipped " + passed.path + ": a device, not a regular file";
    case passed_over::reason::socket:
        return "skipped " + passed.path + ": a socket, not a regular file";
    case passed_over::reason::not_a_photograph:
        break;
    }
    return "skipped " + passed.path + ": " + not_a_photograph;
}

// What went wrong with a photograph, in the command line's words (the options that would help
// included); "" when nothing did.
std::string failure_text(const photo_outcome& outcome)
{
    switch (outcome.failure)
    {
    case photo_failure::none:
        return "";
    case photo_failure::too_large:
    {
        // A too_large outcome must carry a refusal, since it is read here without a test. A
        // non-zero allowed_pixels means the pixel limit refused the photograph; zero means the
        // memory limit did.
        const search_scales scales = outcome.refusal->scales;
        if (outcome.refusal->allowed_pixels != 0)
            return describe(*outcome.refusal) + " (raise --max-pixels to search it)";
        // Names the finest scale still switched on: with both scales on the advice is to leave out
        // --very-small, with only find_small on it is --no-small, and with neither on only
        // --max-memory is left to raise.
        const std::string advice = scales.find_very_small ? "leave out --very-small, or raise --max-memory"
                                   : scales.find_small    ? "add --no-small, or raise --max-memory"
                                                          : "raise --max-memory";
        return describe(*outcome.refusal) + " (" + advice + ")";
    }
    case photo_failure::out_of_memory:
    {
        const char* step = outcome.step == search_step::reading     ? "reading the photograph"
                           : outcome.step == search_step::searching ? "searching"
                                                                    : "drawing the picture";
        return std::string("out of memory while ") + step +
               " (try fewer --jobs, --no-small, or leave out --very-small)";
    }
    case photo_failure::unreadable:
    case photo_failure::picture_failed:
        break;
    }
    return outcome.detail;
}

// Writes by length, so a path's bytes go out unchanged, and flushes at once, so a run that is
// killed later has already handed over these lines.
void print(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}
} // namespace

run_output::run_output(const detect_options& options, progress_line& progress, run_journal* journal)
    : options(options), progress(progress), journal(journal),
      last_dataset_sync(std::chrono::steady_clock::now())
{
}

void run_output::start_dataset()
{
    if (!options.xml_file.empty())
        dataset = std::make_unique<dataset_writer>(options.xml_file);
}

// Prints without counting. report_failure() adds the count; a lost journal comes here directly
// because it has its own flag in the totals.
void run_output::print_error(const std::string& message)
{
    progress.clear();
    print(stderr, command_message("detect", message) + "\n");
}

void run_output::report_failure(const std::string& message)
{
    ++counts.failed;
    print_error(message);
}

void run_output::note(const std::string& message)
{
    progress.clear();
    print(stderr, command_message("detect", "note: " + message) + "\n");
}

void run_output::deliver(const run_item& item)
{
    if (const auto* photo = std::get_if<found_photograph>(&item.step))
    {
        // Printing and the dataset come before the journal record. If the run dies in between, the
        // journal lacks the photograph and a resumed run searches it again, rather than treating
        // undelivered work as done. An item that came from the journal is not appended a second
        // time.
        deliver_photograph(photo->path, item.outcome);
        if (!item.from_journal)
            record(item);
    }
    else if (const auto* passed = std::get_if<passed_over>(&item.step))
    {
        // The counter goes up even when nothing is printed, because end_of_walk() needs the full
        // number: with 23 passed over, 20 are named here and the closing note says "and 3 more".
        if (++passed_over_count <= max_notes_shown)
            note(passed_over_text(*passed));
    }
    else
    {
        const auto& folder = std::get<unlisted_folder>(item.step);
        report_failure(folder.path + ": cannot list the folder: " + folder.reason);
    }
}

void run_output::end_of_walk(std::size_t photographs_found)
{
    if (passed_over_count > max_notes_shown)
        note("and " + std::to_string(passed_over_count - max_notes_shown) +
             " more files or folders passed over");
    if (photographs_found == 0)
        note("no photographs found");
}

// Output is a plain pointer for the journal and a unique_ptr for the dataset, so clearing it only
// forgets the journal but destroys the dataset writer. Later calls then return at the null test,
// which is what limits `lost` to one call per output. An exception that is not a Failure passes
// through to the caller.
template <typename Failure, typename Output, typename Write, typename Lost>
void run_output::write_while_it_can(Output& output, Write write, Lost lost)
{
    if (!output)
        return;
    try
    {
        write(*output);
    }
    catch (const Failure& e)
    {
        output = nullptr; // reported once; a file that failed keeps what was written before
        lost(e);
    }
}

template <typename Write> void run_output::write_journal(Write write)
{
    write_while_it_can<journal_error>(journal, write,
                                      [&](const journal_error& e)
                                      {
                                          counts.journal_lost = true;
                                          print_error(std::string("cannot write the journal ") + e.what() +
                                                      " (the run goes on without it)");
                                      });
}

// Catches every std::exception, and reporting it adds one to counts.failed, so a lost dataset
// shows up in the totals as well as on standard error.
template <typename Write> void run_output::write_dataset(Write write)
{
    write_while_it_can<std::exception>(dataset, write,
                                       [&](const std::exception& e) { report_failure(e.what()); });
}

void run_output::record(const run_item& item)
{
    write_journal(
        [&](run_journal& j) {
            j.append({std::get<found_photograph>(item.step).path, item.stamp, item.outcome});
        });
}

void run_output::sync_journal_if_due()
{
    write_journal([](run_journal& j) { j.sync_if_due(); });
}

void run_output::deliver_photograph(const std::string& photo, const photo_outcome& outcome)
{
    ++counts.done;
    if (outcome.searched)
    {
        counts.faces += outcome.faces.size();
        // With --query no result line is printed, but the faces are still counted above, because
        // exit_status() decides from that total. A photograph without faces gives empty text from
        // face_lines(), so the progress line is left alone.
        const std::string lines = options.query ? std::string()
                                  : options.count_only
                                      ? count_line(photo, outcome.faces.size(), options.format)
                                      : face_lines(photo, outcome.faces, options.format);
        if (!lines.empty())
        {
            progress.clear();
            print(stdout, lines);
        }
        write_dataset([&](dataset_writer& d) { d.add({photo, rectangles_of(outcome.faces)}); });
        if (outcome.frames > 1)
            note(photo + ": animated (" + std::to_string(outcome.frames) +
                 " frames); its first frame was searched");
    }
    // Tested whether or not the search succeeded: a photograph can have its faces printed and
    // added to the dataset and still count as failed.
    const std::string failure = failure_text(outcome);
    if (!failure.empty())
        report_failure(photo + ": " + failure);
    // The clock is looked at only when a photograph is delivered, so the interval is a minimum
    // between syncs; finish() covers whatever was added after the last one.
    if (std::chrono::steady_clock::now() - last_dataset_sync >= dataset_sync_interval)
    {
        last_dataset_sync = std::chrono::steady_clock::now();
        write_dataset([](dataset_writer& d) { d.sync(); });
    }
}

void run_output::finish()
{
    write_dataset([](dataset_writer& d) { d.sync(); });
    write_journal([](run_journal& j) { j.sync(); });
    if (counts.journal_lost)
        print_error(
            "the journal " + options.journal_file +
            " lacks the photographs done after it could not be written: a run resumed with it searches "
            "them again");
}
} // namespace facefinder
