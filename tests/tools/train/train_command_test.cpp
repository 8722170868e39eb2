// facefind train and eval as a user runs them: exit status and the words on the console.

#include "dataset/dataset_file.h"
#include "tests/fixtures/detector_files.h"
#include "tests/fixtures/file_bytes.h"
#include "tests/fixtures/oriented_photos.h"
#include "tests/tools/train/made_detector.h"

#include <dlib/image_io.h>
#include <dlib/image_processing.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/wait.h>

using namespace facefinder;

namespace fs = std::filesystem;

namespace
{
// The status is the exit status of the command, or -1 when the shell that ran it did not exit
// normally.
struct run_result
{
    int status;
    std::string output; // standard output and standard error together
};

run_result run(const std::string& arguments)
{
    // The arguments reach a shell unquoted, so a path among them must hold no spaces or shell
    // characters. The timeout keeps a hanging run from blocking the test for ever.
    const std::string command = std::string("timeout -s KILL 300 ") + FF_FACEFIND + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    std::array<char, 4096> chunk;
    // Reading to the end before pclose lets the program write more than the pipe can hold without
    // blocking; fread gives 0 once the output is over.
    while (size_t n = fread(chunk.data(), 1, chunk.size(), pipe))
        output.append(chunk.data(), n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

class tool_test : public ::testing::Test
{
protected:
    // The test's name keeps the directories of different tests apart. It can be asked for here
    // because gtest builds the fixture while that test is already the current one.
    fs::path dir =
        fs::temp_directory_path() /
        ("facefind-tool-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());

    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    std::string write(const std::string& name, const std::string& text)
    {
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the path is handed to the program.
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }

    static std::string dataset(const std::string& images)
    {
        return "<?xml version='1.0' encoding='ISO-8859-1'?>\n<dataset><images>\n" + images +
               "</images></dataset>\n";
    }

    static std::string faces(const std::string& file) { return std::string(FF_DLIB_FACES) + "/" + file; }

    std::string write_detector(const std::string& name, const detector& det)
    {
        // As in write(), the temporary stream closes the file before its path is returned.
        dlib::serialize((dir / name).string()) << det;
        return (dir / name).string();
    }

    // A folder of the five detector files the search reads, made from dlib's frontal detector.
    std::string write_models()
    {
        fs::create_directories(dir / "models");
        write_frontal_bank((dir / "models").string());
        return (dir / "models").string();
    }
};

// The last two lines of facefind eval when every face is found and nothing else is, at both IoUs.
const std::regex all_found_and_nothing_else(
    "precision 1\\.0000 recall 1\\.0000 ap 1\\.0000 fp_per_image 0\\.0000\n"
    "[^\n]*\nprecision 1\\.0000 recall 1\\.0000 ap 1\\.0000 fp_per_image 0\\.0000\n$");

TEST_F(tool_test, train_refuses_bad_input_with_a_message_naming_the_fault)
{
    const std::string photo = faces("2008_002470.jpg");
    // The box has no label and is 37 px wide, which two cases below rely on: no face matches
    // --label left, and none fits a 200x200 window.
    const std::string one_face =
        "<image file='" + photo + "'><box top='82' left='177' width='37' height='37'/></image>\n";
    // The arguments follow "train " on the command line, and message is a part of the expected
    // output, not the whole of it.
    struct bad_input
    {
        std::string what, arguments, message;
    };
    // The files are written while this list is built, before the first run. The unreadable image
    // is given by a relative name, and the expected message has it resolved against the dataset's
    // directory.
    const std::vector<bad_input> cases = {
        {"missing file", (dir / "absent.xml").string(), "absent.xml: no such file"},
        {"malformed XML", write("broken.xml", "<dataset><images><image file='a.jpg'>\n"),
         "not a valid XML dataset"},
        {"unreadable image",
         write("bad_image.xml", dataset("<image file='not_a_photo.jpg'><box top='1' left='1' "
                                        "width='90' height='90'/></image>\n")),
         "cannot read image " + (dir / "not_a_photo.jpg").string()},
        {"no images", write("empty.xml", dataset("")), "holds no images"},
        {"no face with the label", write("frontal.xml", dataset(one_face)) + " --label left",
         "no face to learn"},
        {"window no face fits", write("small.xml", dataset(one_face)) + " --window 200x200",
         "no face fits the 200x200"},
        {"bad window text", write("w.xml", dataset(one_face)) + " --window 80", "--window wants"},
        {"negative nuclear norm", write("n.xml", dataset(one_face)) + " --nuclear-norm -1",
         "--nuclear-norm wants a number"},
        {"one file to combine", "--combine " + write_detector("a.dat", made_detector({1.0})),
         "--combine wants two detector files or more"},
        {"files of other windows combined",
         "--combine " + write_detector("b.dat", made_detector({1.0})) + " " +
             write_detector("c.dat", made_detector({1.0}, 48)),
         "detector 2 was made with other scanner settings"},
        {"a dataset given to combine",
         "--combine " + write_detector("d.dat", made_detector({1.0})) + " " +
             write("e.xml", dataset(one_face)),
         "e.xml is not a face detector file: "},
        {"two modes", "--describe --combine a.dat b.dat", "at most one of --describe, --combine"},
    };
    // The image must exist as a file, so that the case fails on its content and not on a missing
    // file.
    write("not_a_photo.jpg", "this is text");
    for (const auto& c : cases)
    {
        // All cases share one output path, which must stay absent: a refused run may not leave a
        // detector behind.
        const run_result r = run("train " + c.arguments + " -o " + (dir / "out.dat").string());
        EXPECT_NE(r.status, 0) << c.what;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ":\n" << r.output;
        EXPECT_FALSE(fs::exists(dir / "out.dat")) << c.what;
    }
}

TEST_F(tool_test, train_drops_faces_the_window_cannot_fit_and_writes_a_detector)
{
    // dlib's training photographs hold faces of about 40 to 90 px: an 80x80 window fits only
    // the larger ones, so some are dropped and training still succeeds.
    const std::string out = (dir / "faces.dat").string();
    const run_result r = run("train " + faces("training.xml") + " --window 80x80 --threads 1 -o " + out);
    ASSERT_EQ(r.status, 0) << r.output;
    // The drop must be reported and its count must not be zero. The space after the 0 and the word
    // before it make the second search exact: "dropped 10 " does not contain "dropped 0 ".
    EXPECT_NE(r.output.find("window cannot fit"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("dropped 0 "), std::string::npos) << r.output;
    // The type is spelled out in dlib's own terms instead of the detector alias, so the file is
    // shown to load as this very scanner and pyramid.
    dlib::object_detector<dlib::scan_fhog_pyramid<dlib::pyramid_down<6>>> det;
    EXPECT_NO_THROW(dlib::deserialize(out) >> det);
}

TEST_F(tool_test, train_combines_detector_files_and_describes_their_filters)
{
    const std::string out = (dir / "both.dat").string();
    // The parts differ on purpose: the first has filters of rank one, the second of rank seven,
    // the most a filter of 7 rows can have.
    const run_result combined =
        run("train --combine " + write_detector("one.dat", made_detector({1.0}, 40, 0.1)) + " " +
            write_detector("two.dat", made_detector({1, 1, 1, 1, 1, 1, 1})) + " --threshold-offset 0.5 -o " +
            out);
    ASSERT_EQ(combined.status, 0) << combined.output;
    detector det;
    dlib::deserialize(out) >> det;
    ASSERT_EQ(det.num_detectors(), 2u);
    // The offset is added to the part's own threshold: 0.1 + 0.5 = 0.6.
    EXPECT_DOUBLE_EQ(det.get_w(0)(det.get_w(0).size() - 1), 0.6);

    const run_result described = run("train --describe " + out);
    ASSERT_EQ(described.status, 0) << described.output;
    EXPECT_NE(described.output.find(out + ": 2 sub-detectors, window 40x40 px (7x7 cells)"),
              std::string::npos)
        << described.output;
    EXPECT_NE(described.output.find("sub-detector 0: threshold 0.6, plane ranks 1 1 1"), std::string::npos)
        << described.output;
    // The way of scanning is settled for each sub-detector by itself: 31 planes of rank one make
    // 31 filters, within dlib's limit of 72, while rank seven makes 31 * 7 = 217.
    EXPECT_NE(described.output.find("(31 separable filters), scanned as separable filters"),
              std::string::npos)
        << described.output;
    EXPECT_NE(described.output.find("(217 separable filters), scanned as 2-D filters"), std::string::npos)
        << described.output;
}

TEST_F(tool_test, train_with_a_nuclear_norm_and_a_cut_makes_separable_filters)
{
    // Without them the 80x80 filters of dlib's training photographs are of full rank (an
    // earlier test's detector); a strong nuclear norm and a cut at a tenth of the largest
    // singular value leave few enough parts for dlib to scan them as separable filters.
    const std::string out = (dir / "low_rank.dat").string();
    const run_result r = run("train " + faces("training.xml") +
                             " --window 80x80 --threads 1 --nuclear-norm 10 --svd-threshold 0.1 -o " + out);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("scanned as separable filters"), std::string::npos) << r.output;
    detector det;
    dlib::deserialize(out) >> det;
    // The scanner's settings are stored with the detector, so the strength used in training can be
    // read back from the file.
    EXPECT_DOUBLE_EQ(det.get_scanner().get_nuclear_norm_regularization_strength(), 10);
}

TEST_F(tool_test, eval_ends_with_the_figures_at_iou_one_half)
{
    // dlib's frontal detector on this photograph, upsampled once, finds six faces: four are the
    // truth here, one is marked ignore, one is left out (a false positive), and a fifth face is
    // where nothing is found.
    const std::string truth =
        write("truth.xml", dataset("<image file='" + faces("2008_002470.jpg") +
                                   "'>\n<box top='82' left='177' width='37' height='37'/>\n"
                                   "<box top='70' left='232' width='44' height='44'/>\n"
                                   "<box top='156' left='55' width='44' height='44'/>\n"
                                   "<box top='55' left='328' width='44' height='44'/>\n"
                                   "<box top='182' left='273' width='53' height='53' ignore='1'/>\n"
                                   "<box top='0' left='0' width='30' height='30'/>\n</image>\n"));
    const std::string found = (dir / "found.xml").string();
    const run_result r = run("eval " + truth + " --frontal --upsample 1 --out " + found);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::regex last_lines(
        "precision \\d\\.\\d{4} recall \\d\\.\\d{4} ap \\d\\.\\d{4} fp_per_image \\d+\\.\\d{4}\n"
        "[^\n]*\nprecision 0\\.8000 recall 0\\.8000 ap 0\\.\\d{4} fp_per_image 1\\.0000\n$");
    EXPECT_TRUE(std::regex_search(r.output, last_lines)) << r.output;
    image_dataset written = load_dataset(found);
    ASSERT_EQ(written.images.size(), 1u);
    EXPECT_EQ(written.images[0].boxes.size(), 6u);
}

// A dataset written by facefind detect --xml of photographs stored on their side (a JPEG tagged
// Orientation 8, a TIFF tagged 6, a HEIC with its turn recorded) holds the boxes of detect's own
// search in the stored pixels: eval --bank searches each photograph as detect does and finds
// exactly those boxes, and train reads every photograph.
TEST_F(tool_test, a_dataset_written_by_detect_is_found_whole_by_eval_and_read_by_train)
{
    const std::string models = write_models();
    dlib::array2d<dlib::rgb_pixel> upright;
    dlib::load_image(upright, faces("2008_002470.jpg"));
    write_oriented_jpeg((dir / "sideways.jpg").string(), upright, 8);
    write_oriented_tiff((dir / "sideways.tif").string(), upright, 6);
    dlib::save_png(stored_pixels(upright, 6), (dir / "stored.png").string());
    ASSERT_EQ(std::system((std::string(FF_MAKE_HEIF) + " " + (dir / "stored.png").string() + " " +
                           (dir / "sideways.heic").string() + " 6")
                              .c_str()),
              0);
    const std::string photos = (dir / "sideways.jpg").string() + " " + (dir / "sideways.tif").string() + " " +
                               (dir / "sideways.heic").string();
    struct scale_case
    {
        std::string detect_flags, eval_flags;
    };
    for (const scale_case& c :
         std::vector<scale_case>{{"", "--small"}, {"--very-small", "--small --very-small"}})
    {
        const std::string xml = (dir / "found.xml").string();
        const run_result detected =
            run("detect --models " + models + " " + c.detect_flags + " --xml " + xml + " " + photos);
        ASSERT_EQ(detected.status, 0) << detected.output;
        const image_dataset written = load_dataset(xml);
        ASSERT_EQ(written.images.size(), 3u);
        for (const auto& image : written.images)
            EXPECT_GE(image.boxes.size(), 4u) << image.filename << " " << c.detect_flags;

        const run_result scored = run("eval " + xml + " --bank " + models + " " + c.eval_flags);
        ASSERT_EQ(scored.status, 0) << scored.output;
        EXPECT_TRUE(std::regex_search(scored.output, all_found_and_nothing_else)) << c.detect_flags << ":\n"
                                                                                  << scored.output;
    }
    const run_result trained = run("train " + (dir / "found.xml").string() +
                                   " --window 40x40 --threads 1 -o " + (dir / "d.dat").string());
    EXPECT_EQ(trained.status, 0) << trained.output;
    EXPECT_NE(trained.output.find("3 training images"), std::string::npos) << trained.output;
}

// One detector scored, or trained, on a photograph stored on its side sees it upright with its
// boxes turned along: a lossless TIFF stored on its side gives the figures and the detector file
// of the same pixels stored upright.
TEST_F(tool_test, eval_and_train_of_a_photograph_stored_on_its_side_are_those_of_its_pixels_upright)
{
    const std::string models = write_models();
    dlib::array2d<dlib::rgb_pixel> upright;
    dlib::load_image(upright, faces("2008_002470.jpg"));
    dlib::array2d<unsigned char> grey;
    dlib::assign_image(grey, upright);
    dlib::save_png(grey, (dir / "upright.png").string());
    write_oriented_tiff((dir / "sideways.tif").string(), upright, 8);
    std::vector<std::string> scores, detectors;
    for (const char* name : {"upright", "sideways"})
    {
        const std::string xml = (dir / (std::string(name) + ".xml")).string();
        const std::string photo = (dir / (std::string(name) + (name[0] == 'u' ? ".png" : ".tif"))).string();
        const run_result detected = run("detect --models " + models + " --xml " + xml + " " + photo);
        ASSERT_EQ(detected.status, 0) << detected.output;

        const run_result scored = run("eval " + xml + " --frontal --upsample 1");
        ASSERT_EQ(scored.status, 0) << scored.output;
        scores.push_back(scored.output);

        const std::string out = (dir / (std::string(name) + ".dat")).string();
        const run_result trained = run("train " + xml + " --window 40x40 --threads 1 -o " + out);
        ASSERT_EQ(trained.status, 0) << trained.output;
        detectors.push_back(read_bytes(out));
    }
    EXPECT_EQ(scores[1], scores[0]);
    EXPECT_NE(scores[0].find("iou 0.5: faces 6 found 6"), std::string::npos) << scores[0];
    EXPECT_FALSE(detectors[0].empty());
    EXPECT_TRUE(detectors[1] == detectors[0]) << "the detector trained on the TIFF differs";
}
} // namespace
