// facefind eval: scores one detector file, dlib's built-in frontal detector, or the whole search
// against a dlib XML dataset.

#include "dataset/dataset_file.h"
#include "engine/detector_file.h"
#include "engine/scale_rules.h"
#include "tools/commands.h"
#include "tools/common/arguments.h"
#include "tools/common/command_main.h"
#include "tools/eval/detection_source.h"
#include "tools/eval/scoring.h"

#include <dlib/serialize.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace facefinder
{
namespace
{
// Shown for --help and also handed to run_command(). The option names and the limits described
// here have to be kept in step with the table below and the checks in choose_source().
const char* const usage =
    "usage: facefind eval TRUTH.xml (--detector FILE.dat | --frontal | --bank DIR [--small] [--very-small])\n"
    "                     [options]\n"
    "  --detector FILE.dat   one detector file\n"
    "  --frontal             dlib's built-in frontal face detector\n"
    "  --bank DIR            the whole search with the detector files of DIR\n"
    "  --small, --very-small the search's 'Find small faces' / 'Find very small faces'\n"
    "  --upsample N          (one detector) double the image N times before detecting\n"
    "  --min-confidence C    (one detector) drop detections below C (default 0); 'search' is\n"
    "                        the confidence the search asks of a side detector\n"
    "  --label NAME[,NAME]   score only faces with these labels; other faces are ignored\n"
    "  --out FILE.xml        write the detections as an XML dataset\n"
    "  --missed FILE.xml     write the faces not found at IoU 0.5 as an XML dataset\n"
    "Prints a line per IoU threshold; the last one is at IoU 0.5:\n"
    "  precision P recall R ap A fp_per_image F\n";

// Each entry gives the name, whether a value follows, and the option it stands for. -h maps to
// --help, which is why eval() tests only for --help.
const std::vector<option_spec> options = {
    {"--detector", true, ""},       {"--frontal", false, ""},    {"--bank", true, ""},
    {"--small", false, ""},         {"--very-small", false, ""}, {"--upsample", true, ""},
    {"--min-confidence", true, ""}, {"--label", true, ""},       {"--out", true, ""},
    {"--missed", true, ""},         {"--help", false, ""},       {"-h", false, "--help"}};

// Scored at both: annotation styles differ in how tightly a box hugs the face.
constexpr double loose_iou = 0.3;
// Also decides what --missed lists. A box at IoU 0.4 is a hit on the loose sheet but a false
// positive on the strict one, where its face counts as missed. The names passed to print_counts()
// are separate text and must change along with these values.
constexpr double strict_iou = 0.5;

// The word "search" is tested first because it is not a number; it selects the engine's own
// constant. Other values must lie from -100 to 100, and 0 applies when the option is absent.
double confidence_floor(const parsed_arguments& args)
{
    if (args.text("--min-confidence") == "search")
        return non_frontal_min_confidence;
    return args.number("--min-confidence", 0, -100, 100);
}

// Checks the combination of options before loading any detector, so a contradictory command line
// fails early.
detection_source choose_source(const parsed_arguments& args)
{
    // Each has() adds 0 or 1, so both no source and two sources at once fail the test below.
    const int chosen = args.has("--detector") + args.has("--frontal") + args.has("--bank");
    if (chosen != 1)
        throw usage_error("give exactly one of --detector, --frontal and --bank");
    // Each doubling multiplies the pixels by four, so the upper limit of 3 already means 64 times
    // the pixels of the photograph.
    const unsigned upsample = args.whole_number("--upsample", 0, 0, 3);
    const double floor = confidence_floor(args);
    if (args.has("--bank"))
    {
        if (args.has("--upsample") || args.has("--min-confidence"))
            throw usage_error("--upsample and --min-confidence apply to one detector, not to --bank");
        // The two scales are given by position, small before very small.
        return detection_source::bank(args.text("--bank"), {args.has("--small"), args.has("--very-small")});
    }
    if (args.has("--small") || args.has("--very-small"))
        throw usage_error("--small and --very-small apply to --bank");
    if (args.has("--frontal"))
        return detection_source::single(builtin_frontal_detector(), upsample, floor);
    return detection_source::single(read_detector_file(args.text("--detector")), upsample, floor);
}

// A face whose label was not asked for moves to `ignore` and is not dropped, so a detection on it
// is not punished as a false positive. With --label frontal, a box labelled "profile" is ignored;
// without --label every box counts, except those the dataset itself marks as ignored, which stay
// ignored whatever their label.
image_truth truth_of(const dlib::image_dataset_metadata::image& image, const std::vector<std::string>& labels)
{
    image_truth truth;
    for (const auto& box : image.boxes)
    {
        const bool wanted =
            labels.empty() || std::find(labels.begin(), labels.end(), box.label) != labels.end();
        (box.ignore || !wanted ? truth.ignore : truth.faces).push_back(box.rect);
    }
    return truth;
}

void print_counts(const char* iou_name, const score_summary& s)
{
    std::cout << "iou " << iou_name << ": faces " << s.faces << " found " << s.hits << " false_positives "
              << s.false_positives << " on_ignored " << s.ignored_detections << "\n"
              << score_line(s) << "\n";
}

// Runs the chosen source over every image in the dataset, scores the boxes at both thresholds,
// then writes the optional XML files and prints the figures. The first photograph that cannot be
// searched ends the run by exception, before any file or score is written.
int eval(int argc, char** argv)
{
    const parsed_arguments args = parse_arguments(argc, argv, options);
    if (args.has("--help"))
    {
        std::cout << usage;
        return 0;
    }
    if (args.positionals.size() != 1)
        throw usage_error("give one TRUTH.xml dataset");
    const detection_source source = choose_source(args);
    const image_dataset data = load_dataset(args.positionals[0]);
    // Without images there is nothing to score, and the precision and recall of an empty sheet
    // would both read as a perfect 1.
    if (data.images.empty())
        throw std::runtime_error("dataset " + args.positionals[0] + " holds no images");
    const std::vector<std::string> labels = args.list("--label");

    score_sheet loose, strict;
    std::vector<dataset_image> found_images, missed_images;
    size_t done = 0;
    for (const auto& image : data.images)
    {
        // Searched once per image; match_image() takes the detections by value, so both thresholds
        // start from the same untouched list.
        const std::vector<scored_box> found = source.find(image.filename);
        const image_truth truth = truth_of(image, labels);
        loose.add(match_image(truth, found, loose_iou));
        const image_outcome outcome = match_image(truth, found, strict_iou);
        strict.add(outcome);

        // Every image gets an entry in --out, even with no detections, whereas --missed holds only
        // images that have at least one missed face.
        dataset_image found_image{image.filename, {}};
        for (const auto& box : found)
            found_image.boxes.push_back(box.rect);
        found_images.push_back(found_image);
        dataset_image missed{image.filename, {}};
        // outcome.found runs parallel to truth.faces, so the index links the two. Ignored boxes
        // are not in that list and therefore cannot be reported as missed.
        for (size_t i = 0; i < truth.faces.size(); ++i)
            if (!outcome.found[i])
                missed.boxes.push_back(truth.faces[i]);
        if (!missed.boxes.empty())
            missed_images.push_back(missed);
        // Progress goes to standard error, so standard output holds only the results.
        if (++done % 100 == 0)
            std::cerr << "scored " << done << " of " << data.images.size() << " images\n";
    }
    if (args.has("--out"))
        write_dataset_file(args.text("--out"), found_images);
    if (args.has("--missed"))
        write_dataset_file(args.text("--missed"), missed_images);
    std::cout << "images " << data.images.size() << "\n";
    // The strict figures must stay last, because the usage text promises that the final line is
    // the one at IoU 0.5.
    print_counts("0.3", loose.summary());
    print_counts("0.5", strict.summary());
    return 0;
}
} // namespace

// eval() throws both for bad arguments and for failed work, and leaves the handling to
// run_command().
int run_eval(int argc, char** argv)
{
    return run_command("eval", usage, [&] { return eval(argc, argv); });
}
} // namespace facefinder
