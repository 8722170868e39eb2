#include "tools/detect/run_report.h"

#include "tools/common/command_main.h"
#include "batch/detector_folders.h"

#include <algorithm>
#include <iostream>

namespace facefinder
{
namespace
{
constexpr int exit_all_searched = 0;
constexpr int exit_some_failed = exit_failure;
constexpr int query_exit_no_face = 1;
constexpr int query_exit_no_face_and_failures = 2;

constexpr size_t max_notes_shown = 20;
} // namespace

detector_bank load_run_bank(const std::string& models_dir, search_scales scales)
{
    try
    {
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
std::string passed_over_text(const passed_over& passed)
{
    switch (passed.why)
    {
    case passed_over::reason::folder_link:
        return "skipped " + passed.path + ": a link to a folder";
    case passed_over::reason::sub_folder:
        return "skipped folder " + passed.path + " (add -r to search sub-folders)";
    case passed_over::reason::not_a_photograph:
        break;
    }
    return "skipped " + passed.path + ": not a JPEG, PNG, BMP, GIF, WebP, HEIC, AVIF or TIFF file";
}
} // namespace

void report_discovery(const photo_discovery& found, run_output& out)
{
    const size_t shown = std::min(found.passed.size(), max_notes_shown);
    for (size_t i = 0; i < shown; ++i)
        out.note(passed_over_text(found.passed[i]));
    if (found.passed.size() > shown)
        out.note("and " + std::to_string(found.passed.size() - shown) + " more files or folders passed over");
    for (const unlisted_folder& folder : found.unlisted)
        out.report_failure(folder.path + ": cannot list the folder: " + folder.reason);
    if (found.photos.empty())
        out.note("no photographs found");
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
} // namespace facefinder
