// facefind train and eval as a user runs them: exit status and the words on the console.

#include "tools/common/dataset.h"

#include <dlib/image_processing.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace
{
struct run_result
{
    int status;
    std::string output; // standard output and standard error together
};

run_result run(const std::string& arguments)
{
    const std::string command = std::string("timeout -s KILL 300 ") + FF_FACEFIND + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    std::array<char, 4096> chunk;
    while (size_t n = fread(chunk.data(), 1, chunk.size(), pipe))
        output.append(chunk.data(), n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

class tool_test : public ::testing::Test
{
protected:
    fs::path dir =
        fs::temp_directory_path() /
        ("facefind-tool-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());

    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    std::string write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }

    static std::string dataset(const std::string& images)
    {
        return "<?xml version='1.0' encoding='ISO-8859-1'?>\n<dataset><images>\n" + images +
               "</images></dataset>\n";
    }

    static std::string faces(const std::string& file) { return std::string(FF_DLIB_FACES) + "/" + file; }
};

TEST_F(tool_test, train_refuses_bad_input_with_a_message_naming_the_fault)
{
    const std::string photo = faces("2008_002470.jpg");
    const std::string one_face =
        "<image file='" + photo + "'><box top='82' left='177' width='37' height='37'/></image>\n";
    struct bad_input
    {
        std::string what, arguments, message;
    };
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
    };
    write("not_a_photo.jpg", "this is text");
    for (const auto& c : cases)
    {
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
    EXPECT_NE(r.output.find("window cannot fit"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("dropped 0 "), std::string::npos) << r.output;
    dlib::object_detector<dlib::scan_fhog_pyramid<dlib::pyramid_down<6>>> det;
    EXPECT_NO_THROW(dlib::deserialize(out) >> det);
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
} // namespace
