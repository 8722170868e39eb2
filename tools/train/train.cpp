// facefind train: one FHOG detector file from dlib XML datasets.

#include "engine/detector_types.h"
#include "platform/file_saving.h"
#include "tools/commands.h"
#include "tools/common/arguments.h"
#include "tools/common/command_main.h"
#include "engine/detector_file.h"
#include "tools/train/detector_threshold.h"
#include "tools/train/training_set.h"

#include <dlib/image_processing.h>
#include <dlib/svm_threaded.h>

#include <iostream>
#include <sstream>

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
    "  --threads N            training threads (default 2)\n"
    "  --threshold-offset T   raise the detector's threshold by T after training (default 0)\n"
    "  --test TEST.xml        held-out dataset scored after training\n"
    "or:    facefind train --retune FILE.dat --threshold-offset T -o OUT.dat\n"
    "  (no training: the detector of FILE.dat with its threshold moved)\n";

const std::vector<option_spec> options = {{"--output", true, ""},  {"-o", true, "--output"},
                                          {"--window", true, ""},  {"--label", true, ""},
                                          {"--mirror", false, ""}, {"--upsample", true, ""},
                                          {"--c", true, ""},       {"--epsilon", true, ""},
                                          {"--threads", true, ""}, {"--threshold-offset", true, ""},
                                          {"--test", true, ""},    {"--retune", true, ""},
                                          {"--help", false, ""},   {"-h", false, "--help"}};

constexpr long max_window_px = 1024;
constexpr long min_window_px = 16;

using scanner_type = dlib::scan_fhog_pyramid<dlib::pyramid_down<6>>;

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
    long side = 0;
    for (const auto& list : boxes)
        for (const auto& rect : list)
        {
            const long s = std::min<long>(rect.width(), rect.height());
            side = side == 0 ? s : std::min(side, s);
        }
    return side;
}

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
    std::ostringstream bytes;
    dlib::serialize(det, bytes);
    save_file(output, bytes.str());
    std::cerr << "wrote " << output << "\n";
}

int retune(const parsed_arguments& args, const std::string& output, double threshold_offset)
{
    if (!args.positionals.empty())
        throw usage_error("--retune takes no dataset");
    save(with_raised_threshold(read_detector_file(args.text("--retune")), threshold_offset), output);
    return 0;
}

int train(int argc, char** argv)
{
    const parsed_arguments args = parse_arguments(argc, argv, options);
    if (args.has("--help"))
    {
        std::cout << usage;
        return 0;
    }
    const std::string output = args.text("--output");
    if (output.empty())
        throw usage_error("no output file given (-o FILE.dat)");
    const double threshold_offset = args.number("--threshold-offset", 0, -100, 100);
    if (args.has("--retune"))
        return retune(args, output, threshold_offset);
    if (args.positionals.empty())
        throw usage_error("no dataset given");
    const auto window = parse_window(args.text("--window", "80x80"));
    training_choices choices;
    choices.labels = args.list("--label");
    choices.mirror = args.has("--mirror");
    choices.upsample = args.whole_number("--upsample", 0, 0, 3);
    const double c = args.number("--c", 10, 1e-6, 1e6);
    const double epsilon = args.number("--epsilon", 0.01, 1e-6, 10);
    const long threads = args.whole_number("--threads", 2, 1, 64);

    training_set set;
    for (const std::string& xml : args.positionals)
    {
        const image_dataset data = load_dataset(xml);
        if (data.images.empty())
            throw std::runtime_error("dataset " + xml + " holds no images");
        append_training_images(data, choices, set);
        std::cerr << "read " << xml << ": " << data.images.size() << " images\n";
    }
    const unsigned long learnable = count_boxes(set.boxes);
    std::cerr << set.images.size() << " training images, " << learnable << " faces to learn, "
              << set.unlabelled_boxes << " faces of other labels ignored\n";
    if (learnable == 0)
        throw std::runtime_error(
            "the datasets hold no face to learn" +
            (choices.labels.empty() ? std::string() : " with label " + args.text("--label")));

    scanner_type scanner;
    scanner.set_detection_window_size(window.first, window.second);
    dlib::structural_object_detection_trainer<scanner_type> trainer(scanner);
    trainer.set_num_threads(threads);
    trainer.set_c(c);
    trainer.set_epsilon(epsilon);
    trainer.be_verbose();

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
        std::cout.rdbuf(saved);
        throw;
    }
    std::cout.rdbuf(saved);
    if (threshold_offset != 0)
        trained = with_raised_threshold(trained, threshold_offset);

    set = training_set();
    if (args.has("--test"))
        report_test(trained, args.text("--test"), choices);
    save(trained, output);
    return 0;
}
} // namespace

int run_train(int argc, char** argv)
{
    return run_command("train", usage, [&] { return train(argc, argv); });
}
