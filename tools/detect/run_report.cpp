/*
 * Handles the start and the end of a detect run around the searches themselves. Before the run,
 * load_run_bank() loads the detectors, settings_of() describes the run from that bank and the
 * options, and open_run_journal() compares the description with the one in an existing journal.
 * Failures caught there become setup_error with advice in command-line terms. Afterwards
 * print_summary() and exit_status() both read the totals that run_output gathered.
 */
#include "tools/detect/run_report.h"

#include "batch/detector_folders.h"
#include "tools/common/command_main.h"

#include <cstdio>
#include <iostream>

namespace facefinder
{
namespace
{
constexpr int exit_all_searched = 0;
constexpr int exit_some_failed = exit_failure;
constexpr int query_exit_no_face = 1;
// With --query, 1 already means that no face was found, so failures need a status of their own.
constexpr int query_exit_no_face_and_failures = 2;
} // namespace

detector_bank load_run_bank(const std::string& models_dir, search_scales scales)
{
    try
    {
        // The folder lookup sits inside the try as well, so a failure to find the shipped
        // detectors gets the same advice about --models.
        return detector_bank(models_dir.empty() ? shipped_detector_folder(scales) : models_dir, scales);
    }
    catch (const std::exception& e)
    {
        throw setup_error(std::string("cannot load the detector files: ") + e.what() +
                          " (name the folder that holds them with --models DIR)");
    }
}

namespace
{
// %g drops trailing zeros, so 0.5 reads "0.5" and not "0.500000" as std::to_string would give. It
// keeps six significant digits, which fits the buffer with room to spare.
std::string number_text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Each setting of `settings` that differs from `other`, as the command line would give it.
std::vector<std::string> differing_flags(const run_settings& settings, const run_settings& other)
{
    std::vector<std::string> flags;
    if (settings.scales.find_small != other.scales.find_small)
        flags.push_back(settings.scales.find_small ? "--small" : "--no-small");
    if (settings.scales.find_very_small != other.scales.find_very_small)
        flags.push_back(settings.scales.find_very_small ? "--very-small" : "no --very-small");
    if (settings.min_size != other.min_size)
        flags.push_back("--min-size " + std::to_string(settings.min_size));
    if (settings.min_confidence != other.min_confidence)
        flags.push_back("--min-confidence " + number_text(settings.min_confidence));
    if (settings.draw_dir != other.draw_dir)
        flags.push_back(settings.draw_dir.empty() ? "no --draw" : "--draw " + settings.draw_dir);
    // The fingerprint is taken from a bank built for particular scales, so when the scales differ,
    // the scale flags already listed account for it. Different detector files are named only when
    // both scales agree.
    if (settings.detectors != other.detectors && settings.scales.find_small == other.scales.find_small &&
        settings.scales.find_very_small == other.scales.find_very_small)
        flags.push_back("other detector files");
    return flags;
}

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}
} // namespace

run_settings settings_of(const detect_options& options, const detector_bank& bank)
{
    run_settings settings;
    // Taken from the loaded bank, so the journal records the scales that are really searched.
    settings.scales = bank.scales();
    settings.min_size = options.min_size;
    settings.min_confidence = options.min_confidence;
    settings.draw_dir = options.draw_dir;
    settings.copies = copy_settings_text(options.copies);
    settings.detectors = detector_fingerprint(bank);
    return settings;
}

std::unique_ptr<run_journal> open_run_journal(const std::string& file, const run_settings& settings)
{
    if (file.empty())
        return nullptr;
    std::unique_ptr<run_journal> journal;
    try
    {
        journal = std::make_unique<run_journal>(file, settings);
    }
    catch (const journal_settings_differ& e)
    {
        // The recorded settings go first, so the flags describe the run that wrote the journal: if
        // it had find_small off and this run has it on, the message says "--no-small".
        std::vector<std::string> there = differing_flags(e.recorded, settings);
        if (there.empty())
            there.push_back("other detector files");
        throw setup_error("cannot resume from the journal " + file + ": it was written by a run with " +
                          joined(there) + "; run with the same search flags and detector files, or name " +
                          "another --journal file");
    }
    catch (const journal_error& e)
    {
        throw setup_error(std::string("cannot use the journal ") + e.what());
    }
    return journal;
}

// Goes out as a note, so a dropped record does not raise the failure count or change the exit
// status.
void note_dropped_record(const std::string& file, const std::string& damage, run_output& out)
{
    const std::string what = damage.empty()
                                 ? "its last record was cut short (the run writing it was stopped mid-write)"
                                 : "its last record is damaged (" + damage + ")";
    out.note(file + ": " + what + "; it was dropped, and that photograph is searched again");
}

// A clean run with no terminal stays silent, which keeps scripts' standard error empty. `done`
// includes failed photographs, and `failed` may also include folders or the dataset, so the two
// need not add up to `photos`.
void print_summary(const run_totals& totals, size_t photos, bool to_terminal)
{
    if (totals.failed == 0 && !totals.journal_lost && !to_terminal)
        return;
    const std::string summary = std::to_string(totals.done) + " of " + std::to_string(photos) +
                                " photographs done, " + std::to_string(totals.faces) + " faces, " +
                                std::to_string(totals.failed) + " failed";
    std::cerr << command_message("detect", summary) << "\n";
}

// The order of the tests sets the priority. An interruption outranks everything; then, with
// --query, a single face gives 0 even if other photographs failed, since the question is answered.
// With --query, no faces and one failure the result is 2; without --query, one failure gives
// exit_some_failed whatever was found.
int exit_status(const run_totals& totals, const detect_options& options, stop_request stop)
{
    if (stop != stop_request::none)
        return exit_interrupted;
    if (options.query && totals.faces > 0)
        return exit_all_searched;
    if (options.query)
        return totals.failed > 0 || totals.journal_lost ? query_exit_no_face_and_failures
                                                        : query_exit_no_face;
    return totals.failed > 0 || totals.journal_lost ? exit_some_failed : exit_all_searched;
}
} // namespace facefinder
