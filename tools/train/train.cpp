// facefind train: one FHOG detector file from dlib XML datasets.

#include "engine/detector_file.h"
#include "engine/detector_types.h"
#include "platform/file_saving.h"
#include "tools/commands.h"
#include "tools/common/arguments.h"
#include "tools/common/command_main.h"
#include "tools/train/detector_combine.h"
#include "tools/train/detector_rank.h"
#include "tools/train/detector_threshold.h"
#include "tools/train/training_set.h"

#include <dlib/image_processing.h>
#include <dlib/svm_threaded.h>

#include <iostream>
#include <sstream>

namespace facefinder
{
namespace
{
const char* const usage =
    "usage: facefind train DATASET.xml... -o FILE.dat [options]\n"
    "  -o, --output FILE.dat  where the detector is written\n"
    "  --window WxH           detection window in pixels (default 80x80)\n"
    "  --label NAME[,NAME]    learn only boxes with these labels; other faces are ignored\n"
    "  --mirror               add every image flipped left-right ('left' and 'right' swap)\n"
    "  --upsample N           double each image N times before training (default 0)\n"
    "  --c C                  SVM regularisation; larger fits the data more closely (default 10)\n"
    "  --epsilon E            stopping tolerance (default 0.01)\n"
    "  --threads N            training threads (default 2; 1 gives the same file on every run)\n"
    "  --nuclear-norm S       push the filters towards low rank, which scans faster (default 0)\n"
    "  --svd-threshold R      after training, cut each filter's singular values below R times\n"
    "                         its largest, leaving fewer separable filters (default: none cut)\n"
    "  --threshold-offset T   raise the detector's threshold by T after training (default 0)\n"
    "  --test TEST.xml        held-out dataset scored after training\n"
    "or:    facefind train --retune FILE.dat [--threshold-offset T] [--svd-threshold R] -o OUT.dat\n"
    "  (no training: the detector of FILE.dat with its threshold moved or its filters cut)\n"
    "or:    facefind train --combine A.dat B.dat... [--threshold-offset T] -o OUT.dat\n"
    "  (one detector holding the filters of A, B, ...: made with the same window and scanner)\n"
    "or:    facefind train --describe FILE.dat...\n"
    "  (each file's filters: threshold, rank per FHOG plane, and whether dlib scans them as\n"
    "   separable filters)\n";

// --retune takes its file as a value, while --combine and --describe are plain flags whose files
// arrive as positionals, so that a list of them can follow.
const std::vector<option_spec> options = {{"--output", true, ""},
                                          {"-o", true, "--output"},
                                          {"--window", true, ""},
                                          {"--label", true, ""},
                                          {"--mirror", false, ""},
                                          {"--upsample", true, ""},
                                          {"--c", true, ""},
                                          {"--epsilon", true, ""},
                                          {"--threads", true, ""},
                                          {"--threshold-offset", true, ""},
                                          {"--test", true, ""},
                                          {"--retune", true, ""},
                                          {"--nuclear-norm", true, ""},
                                          {"--svd-threshold", true, ""},
                                          {"--combine", false, ""},
                                          {"--describe", false, ""},
                                          {"--help", false, ""},
                                          {"-h", false, "--help"}};

constexpr long max_window_px = 1024;
constexpr long min_window_px = 16;

using scanner_type = dlib::scan_fhog_pyramid<dlib::pyramid_down<6>>;

// Reads number, separator, number, and then tries for one more character, which must fail. '80x80'
// passes; '80x80px' is refused because rest picks up the 'p'. Blanks are skipped, so '80 x 80'
// also passes. Both limits are inclusive.
std::pair<long, long> parse_window(const std::string& text)
{
    long width = 0, height = 0;
    char x = 0, rest = 0;
    std::istringstream in(text);
    if (!(in >> width >> x >> height) || (x != 'x' && x != 'X') || in >> rest || width < min_window_px ||
        height < min_window_px || width > max_window_px || height > max_window_px)
        throw usage_error("--window wants WIDTHxHEIGHT in pixels, each from " +
                          std::to_string(min_window_px) + " to " + std::to_string(max_window_px) + ", not '" +
                          text + "'");
    return {width, height};
}

unsigned long count_boxes(const std::vector<std::vector<dlib::rectangle>>& boxes)
{
    unsigned long total = 0;
    for (const auto& list : boxes)
        total += list.size();
    return total;
}

// The smallest box side, to tell the user what window would fit.
long smallest_side(const std::vector<std::vector<dlib::rectangle>>& boxes)
{
    // 0 stands for 'no box seen yet' and is also the result when there are no boxes. Faces of
    // 90x120 and 60x70 give 60.
    long side = 0;
    for (const auto& list : boxes)
        for (const auto& rect : list)
        {
            const long s = std::min<long>(rect.width(), rect.height());
            side = side == 0 ? s : std::min(side, s);
        }
    return side;
}

// The held-out images get the labels and upsampling of the training run, so the faces are judged
// at the scale the detector learned, but they are not mirrored. The detector is taken by value
// because dlib's test function wants one it may change.
void report_test(detector det, const std::string& test_xml, const training_choices& choices)
{
    training_set test;
    append_training_images(load_dataset(test_xml), {choices.labels, false, choices.upsample}, test);
    const dlib::matrix<double, 1, 3> result =
        dlib::test_object_detection_function(det, test.images, test.boxes, test.ignore);
    std::cerr << "held-out " << test_xml << ": " << test.images.size() << " images, "
              << count_boxes(test.boxes) << " faces; precision " << result(0) << " recall " << result(1)
              << " ap " << result(2) << "\n";
}

void save(const detector& det, const std::string& output)
{
    // The detector is serialized into memory first, so an error there comes before the output file
    // is touched.
    std::ostringstream bytes;
    dlib::serialize(det, bytes);
    save_file(output, bytes.str());
    std::cerr << "wrote " << output << "\n";
}

// What every mode that writes a detector does last: the filters cut, then the threshold moved.
struct finishing
{
    double svd_threshold = -1; // negative: no cut
    double threshold_offset = 0;
};

// Read before any training starts, so that a wrong value does not cost a training run.
finishing finishing_of(const parsed_arguments& args)
{
    // 0 is a valid value for --svd-threshold and still runs the cut, so a missing option needs a
    // mark outside the range from 0 to 1.
    return {args.has("--svd-threshold") ? args.number("--svd-threshold", 0, 0, 1) : -1,
            args.number("--threshold-offset", 0, -100, 100)};
}

// Skips each step that was not asked for, so with neither option the detector comes back as it
// was. The cut keeps the threshold, and the offset is then added to that same value.
detector finished(detector det, const finishing& how)
{
    if (how.svd_threshold >= 0)
        det = with_low_rank_filters(det, how.svd_threshold);
    if (how.threshold_offset != 0)
        det = with_raised_threshold(det, how.threshold_offset);
    return det;
}

int retune(const parsed_arguments& args, const std::string& output)
{
    // The detector to change is the value of --retune itself, so a positional has no use here and
    // is refused rather than ignored.
    if (!args.positionals.empty())
        throw usage_error("--retune takes no dataset");
    save(finished(read_detector_file(args.text("--retune")), finishing_of(args)), output);
    return 0;
}

// The order of the files fixes the numbering of the sub-detectors: a file with five followed by a
// file with one gives six, the last numbered 5. The finishing is applied to the joined detector,
// so one offset moves the threshold of every sub-detector.
int combine(const parsed_arguments& args, const std::string& output)
{
    if (args.positionals.size() < 2)
        throw usage_error("--combine wants two detector files or more");
    std::vector<detector> parts;
    for (const std::string& file : args.positionals)
        parts.push_back(read_detector_file(file));
    const detector det = finished(combined_detector(parts), finishing_of(args));
    std::cerr << describe_detector(det);
    save(det, output);
    return 0;
}

int describe(const parsed_arguments& args)
{
    if (args.positionals.empty())
        throw usage_error("--describe wants one detector file or more");
    // Here the description is the result and goes to standard output; the modes that write a
    // detector send it to standard error.
    for (const std::string& file : args.positionals)
        std::cout << file << ": " << describe_detector(read_detector_file(file));
    return 0;
}

// Sends the three modes without training off early, then trains in a fixed order: read every
// option, load the datasets, drop the faces that the window cannot fit, train, finish, test and
// save. Option values are read before the images because loading and training are the slow part.
int train(int argc, char** argv)
{
    const parsed_arguments args = parse_arguments(argc, argv, options);
    if (args.has("--help"))
    {
        std::cout << usage;
        return 0;
    }
    if (args.has("--describe") + args.has("--combine") + args.has("--retune") > 1)
        throw usage_error("give at most one of --describe, --combine and --retune");
    // Handled before the check for an output file, since describing writes none. The modes after
    // that check can rely on output being non-empty.
    if (args.has("--describe"))
        return describe(args);
    const std::string output = args.text("--output");
    if (output.empty())
        throw usage_error("no output file given (-o FILE.dat)");
    if (args.has("--retune"))
        return retune(args, output);
    if (args.has("--combine"))
        return combine(args, output);
    if (args.positionals.empty())
        throw usage_error("no dataset given");
    const auto window = parse_window(args.text("--window", "80x80"));
    training_choices choices;
    choices.labels = args.list("--label");
    choices.mirror = args.has("--mirror");
    // Every doubling multiplies the pixels by four, so the limit of 3 already means 64 times the
    // memory: a 1000x750 image becomes 8000x6000.
    choices.upsample = args.whole_number("--upsample", 0, 0, 3);
    // dlib requires both C and epsilon to be greater than zero, which the lower bounds of 1e-6
    // ensure.
    const double c = args.number("--c", 10, 1e-6, 1e6);
    const double epsilon = args.number("--epsilon", 0.01, 1e-6, 10);
    const long threads = args.whole_number("--threads", 2, 1, 64);
    const double nuclear_norm = args.number("--nuclear-norm", 0, 0, 1e6);
    const finishing how = finishing_of(args);

    training_set set;
    // All datasets are pooled into one training set. An empty one stops the run instead of being
    // passed over, so that a wrong file is noticed before training.
    for (const std::string& xml : args.positionals)
    {
        const image_dataset data = load_dataset(xml);
        if (data.images.empty())
            throw std::runtime_error("dataset " + xml + " holds no images");
        append_training_images(data, choices, set);
        std::cerr << "read " << xml << ": " << data.images.size() << " images\n";
    }
    // Counted before any face is dropped: it tells a dataset without usable labels apart from one
    // whose faces do not fit the window, and it is the total in the 'dropped' message below.
    const unsigned long learnable = count_boxes(set.boxes);
    std::cerr << set.images.size() << " training images, " << learnable << " faces to learn, "
              << set.unlabelled_boxes << " faces of other labels ignored\n";
    if (learnable == 0)
        throw std::runtime_error(
            "the datasets hold no face to learn" +
            (choices.labels.empty() ? std::string() : " with label " + args.text("--label")));

    // The scanner must be fully set up before the trainer is built, because the trainer takes a
    // copy of its configuration and later changes to this object would not reach it.
    scanner_type scanner;
    scanner.set_detection_window_size(window.first, window.second);
    scanner.set_nuclear_norm_regularization_strength(nuclear_norm);
    dlib::structural_object_detection_trainer<scanner_type> trainer(scanner);
    trainer.set_num_threads(threads);
    trainer.set_c(c);
    trainer.set_epsilon(epsilon);
    trainer.be_verbose();

    // Measured before the drop, which may remove the very boxes that the error message below needs
    // to describe.
    const long smallest = smallest_side(set.boxes);
    const unsigned long dropped = drop_unobtainable_boxes(trainer, set);
    std::cerr << "dropped " << dropped << " of " << learnable << " faces that the " << window.first << "x"
              << window.second << " window cannot fit; training on " << count_boxes(set.boxes) << " faces in "
              << set.images.size() << " images\n";
    if (set.images.size() == 0)
        throw std::runtime_error("no face fits the " + std::to_string(window.first) + "x" +
                                 std::to_string(window.second) + " window (smallest face " +
                                 std::to_string(smallest) + " px): use a smaller --window or --upsample");

    // dlib's trainer reports its progress on standard output; ours goes to standard error.
    std::streambuf* const saved = std::cout.rdbuf(std::cerr.rdbuf());
    detector trained;
    try
    {
        trained = trainer.train(set.images, set.boxes, set.ignore);
    }
    catch (...)
    {
        // The buffer has to be restored on this path too, or std::cout would keep pointing at
        // standard error's buffer after the exception has left. The exception itself is passed on
        // unchanged.
        std::cout.rdbuf(saved);
        throw;
    }
    std::cout.rdbuf(saved);
    // Done before the description and the test, so both report on the detector as it will be
    // written and not as it left the trainer.
    trained = finished(trained, how);
    std::cerr << describe_detector(trained);

    // Lets go of the training images before the test images are loaded, so that the two sets are
    // not held in memory together. Nothing below reads the set again.
    set = training_set();
    if (args.has("--test"))
        report_test(trained, args.text("--test"), choices);
    save(trained, output);
    return 0;
}
} // namespace

int run_train(int argc, char** argv)
{
    // As with the other commands, errors leave train() as exceptions and are left to run_command.
    return run_command("train", usage, [&] { return train(argc, argv); });
}
} // namespace facefinder
