// facefind detect run as a user runs it: a process with arguments, judged by its exit status, its
// standard output and error, and the files it leaves.

#include "batch/photo_search.h"
#include "engine/face_search.h"
#include "tests/engine/photographs.h"
#include "tests/fixtures/detector_files.h"
#include "tests/fixtures/file_bytes.h"
#include "tests/tools/detect/run_program.h"

#include <dlib/data_io.h>
#include <dlib/image_io.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

using namespace facefinder;

namespace fs = std::filesystem;

namespace
{
const std::string faces_dir = FF_DLIB_FACES;
// In byte order, capitals before small letters. The folder test compares the program's output for
// the whole folder with this list, so both the order and the set of names matter.
const std::vector<std::string> example_photos = {
    "2007_007763.jpg", "2008_001009.jpg",           "2008_001322.jpg", "2008_002079.jpg",
    "2008_002470.jpg", "2008_002506.jpg",           "2008_004176.jpg", "2008_007676.jpg",
    "2009_004587.jpg", "Tom_Cruise_avp_2014_4.jpg", "bald_guys.jpg",   "dogs.jpg"};

std::string example(const std::string& name)
{
    return faces_dir + "/" + name;
}

// The expected boxes come from the same search run inside the test process, so these tests check
// the program around the search and not how well it finds faces. The bank is built for the same
// scales as the request, which holds only a pointer to it, so the bank has to live until the
// search ends.
face_list window_search(const std::string& photo, bool small, bool very_small, const std::string& models)
{
    const search_scales scales{small, very_small};
    const detector_bank bank(models, scales);
    search_request request;
    request.bank = &bank;
    request.scales = scales;
    return rectangles_of(search_admitted(photograph(photo), request).faces);
}

// One line for each face: path, left, top, width and height, parted by tabs. A photograph without
// faces gives no line at all. The path is printed as given, so it has to be spelled as the program
// was told it.
std::string tsv_lines(const std::string& path, const face_list& faces)
{
    std::ostringstream out;
    for (const dlib::rectangle& r : faces)
        out << path << '\t' << r.left() << '\t' << r.top() << '\t' << r.width() << '\t' << r.height() << '\n';
    return out.str();
}

// One even grey holds no face, so such a picture adds no lines to the output. The array takes its
// rows first, hence height before width.
void write_blank_png(const std::string& path, long width, long height)
{
    dlib::array2d<unsigned char> grey(height, width);
    dlib::assign_all_pixels(grey, 128);
    dlib::save_png(grey, path);
}

// An empty part is found in any text, so a case that expects nothing in particular on standard
// error can leave it empty.
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Every test gets detector files made from dlib's frontal detector and a scratch folder.
class detect_command : public ::testing::Test
{
protected:
    // The folder is made first, because the detector files are written into it.
    void SetUp() override
    {
        fs::create_directory(models_dir());
        write_frontal_bank(models_dir());
    }
    std::string models_dir() const { return scratch.file("models"); }
    // Makes missing parent folders too and accepts one that exists, so nested names such as
    // "photos/x" work.
    std::string make_folder(const std::string& name) const
    {
        fs::create_directories(scratch.file(name));
        return scratch.file(name);
    }
    // Runs the program in the scratch folder, so relative paths in the arguments and in its output
    // start there. --models goes in front: a test's own --models then comes later and wins, and a
    // "--" among the arguments cannot turn it into a file name.
    program_result detect(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"--models", models_dir()});
        return run_facefind_detect(args, scratch.path());
    }

    // Each test has its own fixture object and so its own folder; files of one test do not reach
    // another.
    temp_folder scratch;
};

// The flags for the program and the same choice as two booleans for window_search(); the two have
// to agree, or the comparison is between different searches.
struct search_case
{
    std::vector<std::string> flags;
    bool small;
    bool very_small;
    std::vector<std::string> photos;
};

TEST_F(detect_command, reports_the_boxes_of_the_windows_search_in_photograph_order)
{
    const std::vector<std::string> two = {"2008_002470.jpg", "bald_guys.jpg"};
    const std::vector<std::string> four = {"2007_007763.jpg", "2008_001322.jpg", "Tom_Cruise_avp_2014_4.jpg",
                                           "dogs.jpg"};
    // Small faces are searched unless --no-small is given, and --very-small adds to that choice
    // without replacing it: alone it means true, true. Three jobs over twelve photographs let
    // searches finish out of order, while the lines must still follow the arguments.
    const std::vector<search_case> cases = {
        {{"--jobs", "3"}, true, false, example_photos},
        {{"--no-small", "--jobs", "1"}, false, false, four},
        {{"--very-small", "--no-small", "--jobs", "2"}, false, true, two},
        {{"--very-small"}, true, true, two},
    };
    for (const search_case& c : cases)
    {
        std::string expected;
        std::vector<std::string> args = c.flags;
        for (const std::string& name : c.photos)
        {
            // Built in the order of the arguments, so the comparison below checks the order of the
            // lines as well as the boxes.
            expected +=
                tsv_lines(example(name), window_search(example(name), c.small, c.very_small, models_dir()));
            args.push_back(example(name));
        }
        const program_result run = detect(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expected) << "flags " << ::testing::PrintToString(c.flags);
    }
}

// --min-size N leaves out the faces narrower or lower than N pixels: a face of exactly N is kept.
TEST_F(detect_command, min_size_keeps_the_faces_of_exactly_the_minimum)
{
    const std::string photo = example("2008_002470.jpg");
    const face_list all = window_search(photo, true, false, models_dir());
    std::vector<long> sides;
    // A face passes when both its sides reach the limit, which is the same as its smaller side
    // reaching it.
    for (const dlib::rectangle& face : all)
        sides.push_back(std::min(face.width(), face.height()));
    std::sort(sides.begin(), sides.end());
    ASSERT_GE(sides.size(), 3u);
    // The middle side has to be larger than the smallest, so that the last limit leaves out at
    // least one face.
    ASSERT_LT(sides.front(), sides[sides.size() / 2]) << "faces of one size cannot tell the limit";
    // With sides of 40, 58 and 58, a limit of 40 keeps all three faces, while 41 and 58 each keep
    // two. The first two limits show that a face of exactly the minimum stays and that one pixel
    // more drops it.
    for (const long min_size : {sides.front(), sides.front() + 1, sides[sides.size() / 2]})
    {
        face_list kept;
        // The expected faces are filtered here from the full search, in its order, so that the
        // output can be compared as one text.
        for (const dlib::rectangle& face : all)
            if (long(face.width()) >= min_size && long(face.height()) >= min_size)
                kept.push_back(face);
        const program_result run = detect({"--min-size", std::to_string(min_size), photo});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, tsv_lines(photo, kept)) << "--min-size " << min_size;
    }
}

TEST_F(detect_command, a_folder_gives_the_same_lines_as_its_photographs_named_one_by_one)
{
    std::vector<std::string> photos;
    for (const std::string& name : example_photos)
        photos.push_back(example(name));
    const program_result named = detect(photos);
    // The folder also holds files that are no photographs, such as training.xml. Found in a
    // folder, they are skipped with a note and leave the status at 0.
    const program_result folder = detect({faces_dir});
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(folder.status, 0) << folder.err;
    // Holds only while the program takes the files of a folder in the order of example_photos.
    EXPECT_EQ(folder.out, named.out);
    EXPECT_TRUE(
        contains(folder.err, "note: skipped " + faces_dir +
                                 "/training.xml: not a JPEG, PNG, BMP, GIF, WebP, HEIC, AVIF or TIFF file"));
}

TEST_F(detect_command, a_mixed_folder_reports_the_bad_files_and_keeps_the_good_ones_in_the_xml)
{
    const std::string photos = make_folder("photos");
    // The names begin with a to d so that the order of the results is known: a_good.jpg before
    // d_photo.png.
    fs::copy_file(example("2008_002470.jpg"), photos + "/a_good.jpg");
    const std::string whole = read_bytes(example("2008_001322.jpg"));
    write_bytes(photos + "/b_truncated.jpg", whole.substr(0, whole.size() / 2));
    // FF D9 is the marker that ends a JPEG. With it put back, the file starts and ends like a
    // whole one, and only decoding shows that the data between them is cut short.
    write_bytes(photos + "/b_truncated_end_put_back.jpg", whole.substr(0, whole.size() / 2) + "\xFF\xD9");
    // A text under a photograph's name is an error, while notes.txt below is only skipped with a
    // note.
    write_bytes(photos + "/c_text.jpg", "this is not a photograph\n");
    dlib::array2d<dlib::rgb_pixel> colour;
    dlib::load_image(colour, example("2009_004587.jpg"));
    dlib::save_png(colour, photos + "/d_photo.png");
    write_bytes(photos + "/notes.txt", "shopping list\n");
    make_folder("out");

    // The photographs and the XML lie in different folders, so paths copied into the XML as given
    // here would not lead back to the photographs.
    const program_result run = detect({"photos", "--xml", "out/run.xml"});

    // The good photographs are still reported; the bad ones turn the status to 1.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "photos/b_truncated.jpg: truncated JPEG")) << run.err;
    EXPECT_TRUE(contains(run.err, "photos/b_truncated_end_put_back.jpg: truncated JPEG")) << run.err;
    // The decoder's own warning must not reach the user beside the program's message.
    EXPECT_FALSE(contains(run.err, "Corrupt JPEG data")) << "libjpeg's own words: " << run.err;
    EXPECT_TRUE(
        contains(run.err, "photos/c_text.jpg: not a JPEG, PNG, BMP, GIF, WebP, HEIC, AVIF or TIFF file"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "note: skipped photos/notes.txt")) << run.err;
    // The search here reads the full path, but the lines carry the relative one, as the program
    // was given it.
    const std::string expected =
        tsv_lines("photos/a_good.jpg", window_search(photos + "/a_good.jpg", true, false, models_dir())) +
        tsv_lines("photos/d_photo.png", window_search(photos + "/d_photo.png", true, false, models_dir()));
    // Without a face in either photograph, the comparison would pass with no output at all.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(run.out, expected);

    // dlib reads the file paths relative to the dataset's own folder.
    dlib::array<dlib::array2d<unsigned char>> images;
    // Boxes come back in one list for each image, in the order of the XML.
    std::vector<std::vector<dlib::rectangle>> boxes;
    dlib::load_image_dataset(images, boxes, scratch.file("out/run.xml"));
    // Only the two photographs that could be searched are in the XML. Asserted first, as the lines
    // below index both.
    ASSERT_EQ(images.size(), 2u);
    // The second image has the width of the photograph saved as PNG, so its path led to the right
    // file.
    EXPECT_EQ(images[1].nc(), colour.nc());
    EXPECT_EQ(tsv_lines("photos/a_good.jpg", boxes[0]) + tsv_lines("photos/d_photo.png", boxes[1]), expected);
}

struct status_case
{
    const char* what;
    std::vector<std::string> args; // "FACE", "BLANK", "BROKEN" and "EMPTY_MODELS" stand for files made below
    int status;
    // A piece of the expected standard error; an empty one matches whatever was written.
    const char* stderr_part;
};

TEST_F(detect_command, exit_statuses)
{
    const std::string face = example("2008_002470.jpg");
    const std::string blank = scratch.file("blank.png");
    write_blank_png(blank, 200, 150);
    const std::string broken = scratch.file("broken.jpg");
    write_bytes(broken, "no photograph here");
    const std::string empty_models = make_folder("no_models");
    // For a normal run, 0 means all was searched, 1 that some path failed, and 2 that the run
    // could not start as asked. With --query, 0 means a face was found, even beside a failure, 1
    // that there was none, and 2 that none was found and something failed, so the answer is open.
    const std::vector<status_case> cases = {
        {"all searched", {"FACE", "BLANK"}, 0, ""},
        {"one failed",
         {"FACE", "BROKEN"},
         1,
         "broken.jpg: not a JPEG, PNG, BMP, GIF, WebP, HEIC, AVIF or TIFF file"},
        {"missing path", {"FACE", "nowhere.jpg"}, 1, "nowhere.jpg: cannot open"},
        {"no detector files", {"--models", "EMPTY_MODELS", "FACE"}, 2, "faces_small.dat"},
        {"unknown option", {"--fast", "FACE"}, 2, "unknown option '--fast'"},
        {"a name like an option", {"-x.jpg"}, 2, "unknown option '-x' in '-x.jpg' (a file whose name starts"},
        {"options in the GNU forms", {"--jobs=2", "-rj1", "--no", "--min-c=0", "FACE"}, 0, ""},
        {"a range in figures", {"--min-confidence", "2e6", "FACE"}, 2, "from 0 to 1000000, not '2e6'"},
        {"no path", {"--count"}, 2, "no photograph or folder given"},
        {"query: a face", {"--query", "BLANK", "FACE"}, 0, ""},
        {"query: no face", {"--query", "BLANK"}, 1, ""},
        {"query: no face, a failure", {"--query", "BLANK", "BROKEN"}, 2, "broken.jpg"},
        {"query: a face and a failure", {"--query", "BROKEN", "FACE"}, 0, "broken.jpg"},
    };
    for (const status_case& c : cases)
    {
        std::vector<std::string> args;
        for (const std::string& arg : c.args)
            args.push_back(arg == "FACE"           ? face
                           : arg == "BLANK"        ? blank
                           : arg == "BROKEN"       ? broken
                           : arg == "EMPTY_MODELS" ? empty_models
                                                   : arg);
        const program_result run = detect(args);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        EXPECT_TRUE(contains(run.err, c.stderr_part)) << c.what << "\n" << run.err;
        // The cases of --query are known by their description, so a new one needs "query" in its
        // text to have its empty output checked.
        if (contains(c.what, "query"))
        {
            EXPECT_EQ(run.out, "") << c.what;
        }
    }
}

TEST_F(detect_command, a_photograph_named_like_an_option_goes_after_double_dash)
{
    const std::string face = example("2008_002470.jpg");
    // Copied into the folder the program runs in, so that the bare name "-x.jpg" leads to it.
    fs::copy_file(face, scratch.file("-x.jpg"));

    const program_result run = detect({"--", "-x.jpg"});

    EXPECT_EQ(run.status, 0) << run.err;
    // The original is searched in place of its copy, which has the same bytes; only the printed
    // name differs.
    const std::string expected = tsv_lines("-x.jpg", window_search(face, true, false, models_dir()));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(run.out, expected);
}

TEST_F(detect_command, refuses_a_photograph_whose_search_cannot_fit_and_searches_the_others)
{
    const std::string huge = scratch.file("huge.png");
    write_blank_png(huge, 4000, 3000);
    const std::string face = example("2008_002470.jpg");

    // The picture of 12 megapixels comes first, so its refusal must not keep the next photograph
    // from being searched.
    const program_result run = detect({"--very-small", "--max-memory", "1000", "--jobs", "4", huge, face});

    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "huge.png: too large to search: the x4 search of its 4000x3000 pixels"))
        << run.err;
    // The blank picture has no line, and the face photograph has the boxes of a search with both
    // small and very small faces.
    EXPECT_EQ(run.out, tsv_lines(face, window_search(face, true, true, models_dir())));
}

// The admission holds for a search about what the search takes at its peak: never less (searches
// side by side would overrun the memory allowed), and not so much more that photographs which would
// fit are refused (measured: 2.3 to 2.6 times the peak).
TEST_F(detect_command, the_admissions_estimate_covers_the_peak_of_each_search)
{
    // The scales go to the estimate and the flags to the program; both have to describe the same
    // search.
    struct peak_case
    {
        long width, height;
        search_scales scales;
        std::vector<std::string> flags;
    };
    const std::vector<peak_case> cases = {{4000, 3000, {false, false}, {"--no-small"}},
                                          {4000, 3000, {true, false}, {}},
                                          {2000, 1500, {true, true}, {"--very-small"}}};
    for (const peak_case& c : cases)
    {
        const std::string photo = scratch.file("noise.jpg");
        // Noise, given as rows before columns, written over the same file in each round.
        dlib::save_jpeg(noise_image(c.height, c.width, 7), photo, 90);
        // Taken from the photograph's header and the scales alone, without a search.
        const std::uint64_t estimate = search_bytes(photograph(photo).header(), c.scales);
        std::vector<std::string> args = c.flags;
        // With one job and one photograph, the peak of the process belongs to a single search.
        args.insert(args.end(), {"--jobs", "1", "--count", photo});
        const program_result run = detect(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                                 ::testing::PrintToString(c.flags);
        // The estimate has to lie from one to just under three times the peak. For a peak of 1000
        // MB, 2500 passes, while 900 is too low and 3000 too high.
        EXPECT_LE(run.peak_bytes, estimate) << what;
        EXPECT_GT(3 * run.peak_bytes, estimate) << what;
    }
}

TEST_F(detect_command, refuses_a_photograph_of_more_pixels_than_allowed_before_decoding_it)
{
    // A lossless WebP of one grey codes any size in the same bytes: this one, of 16x16 relabelled
    // 16384x16384 (268 megapixels), decodes whole, as a 38-byte file of someone else's might.
    dlib::array2d<dlib::rgb_pixel> grey(16, 16);
    // One colour throughout, so the coded pixels do not depend on the size written in the header.
    dlib::assign_all_pixels(grey, dlib::rgb_pixel(90, 90, 90));
    dlib::save_webp(grey, scratch.file("small.webp"), 101); // above 100: lossless
    std::string webp = read_bytes(scratch.file("small.webp"));
    // The chunk's tag stands after the 12 bytes of the RIFF header. It confirms that the file is a
    // lossless one, for which the offset below is right.
    ASSERT_EQ(webp.compare(12, 4, "VP8L"), 0);
    std::uint32_t bits = 0;
    // Offset 21 is the 12-byte header, 4 bytes of tag, 4 of length and 1 of signature. The copy
    // through memcpy() avoids reading a number at an odd address.
    std::memcpy(&bits, webp.data() + 21, 4); // 14 bits of width - 1, 14 of height - 1, little-endian
    // Clears the low 28 bits and keeps the top 4, which are not part of the size. Both fields
    // store the size less one, so 16384 is written as 16383.
    bits = (bits & ~((1u << 28) - 1)) | 16383u | 16383u << 14;
    std::memcpy(webp.data() + 21, &bits, 4);
    write_bytes(scratch.file("huge.webp"), webp);
    const std::string panorama = scratch.file("panorama.png");
    // At 1.5 megapixels it lies between the limits of 1 and 2 used below: the first refuses it and
    // the second lets it through.
    write_blank_png(panorama, 1500, 1000);
    const std::string face = example("2008_002470.jpg");

    const struct
    {
        std::vector<std::string> args;
        int status;
        std::string said; // on standard error; empty: searched
    } cases[] = {
        // Memory enough for its search: the pixels refuse it.
        {{"--max-memory", "100000", scratch.file("huge.webp"), face},
         1,
         "huge.webp: too large to search: its 16384x16384 pixels are 268.4 megapixels, more than the 200.0 "
         "megapixels allowed (raise --max-pixels to search it)"},
        {{"--max-pixels", "1", panorama, face},
         1,
         "panorama.png: too large to search: its 1500x1000 pixels are 1.5 megapixels, more than the 1.0 "
         "megapixels allowed (raise --max-pixels to search it)"},
        {{"--max-pixels", "2", panorama, face}, 0, ""},
    };
    for (const auto& c : cases)
    {
        const program_result run = detect(c.args);
        EXPECT_EQ(run.status, c.status) << c.said << run.err;
        EXPECT_TRUE(contains(run.err, c.said)) << run.err;
        // The face photograph is expected in all three rows: a refused neighbour does not stop it,
        // and the blank panorama adds no lines when it is searched.
        EXPECT_EQ(run.out, tsv_lines(face, window_search(face, true, false, models_dir()))) << c.said;
    }
    EXPECT_EQ(detect({"--max-pixels", "0", face}).status, 2) << "at least 1 megapixel";
}

TEST_F(detect_command, draws_red_boxes_into_pictures_named_after_the_photographs)
{
    dlib::array2d<dlib::rgb_pixel> colour;
    dlib::load_image(colour, example("2008_002470.jpg"));
    // Two photographs of the same name in different folders, so that their pictures would collide
    // in the one output folder. PNG keeps the pixels exactly, which the comparisons below need.
    for (const char* folder : {"x", "y"})
        dlib::save_png(colour, make_folder(std::string("photos/") + folder) + "/face.png");

    // The photographs lie one level below the folder named, hence -r.
    const program_result run = detect({"-r", "photos", "--draw", "drawn", "--count"});

    ASSERT_EQ(run.status, 0) << run.err;
    // Both files hold the same picture, so one search gives the count for both.
    const face_list faces = window_search(scratch.file("photos/x/face.png"), true, false, models_dir());
    ASSERT_FALSE(faces.empty());
    EXPECT_EQ(run.out, "photos/x/face.png\t" + std::to_string(faces.size()) + "\nphotos/y/face.png\t" +
                           std::to_string(faces.size()) + "\n");
    // The second picture of the same name gets a number and does not replace the first.
    for (const char* picture : {"drawn/face.png", "drawn/face-2.png"})
    {
        dlib::array2d<dlib::rgb_pixel> drawn;
        dlib::load_image(drawn, scratch.file(picture));
        // A box may reach beyond the picture, where its edge cannot be looked up, so one that lies
        // wholly inside is chosen.
        const auto whole =
            std::find_if(faces.begin(), faces.end(),
                         [&](const dlib::rectangle& r) { return dlib::get_rect(drawn).contains(r); });
        ASSERT_NE(whole, faces.end());
        const dlib::rectangle inside = *whole;
        // The middle of the box's top edge, where the line has to be pure red.
        const dlib::rgb_pixel edge = drawn[inside.top()][(inside.left() + inside.right()) / 2];
        EXPECT_EQ(edge, dlib::rgb_pixel(255, 0, 0)) << picture;
        // Five rows below the edge in the same column the photograph's own pixel has to remain:
        // the box is an outline and not filled.
        const dlib::rgb_pixel middle = drawn[inside.top() + 5][(inside.left() + inside.right()) / 2];
        EXPECT_EQ(middle, colour[inside.top() + 5][(inside.left() + inside.right()) / 2]) << picture;
    }
}

TEST_F(detect_command, ctrl_c_leaves_a_valid_xml_of_the_photographs_done)
{
    make_folder("out");
    // The program is started directly here, not through detect(), so the command's word and
    // --models have to be given.
    std::vector<std::string> args = {"detect", "--models", models_dir(), "--jobs",
                                     "1",      "--xml",    "out/run.xml"};
    const size_t repeats = 10; // many more photographs than can be searched before the signal
    // Ten times the folder of 12 photographs makes 120 to search, one at a time.
    for (size_t i = 0; i < repeats; ++i)
        args.push_back(faces_dir);
    // Once with a single Ctrl-C and once with two in quick succession; both have to leave a
    // readable XML. The second round writes to the same path as the first.
    for (const int presses : {1, 2})
    {
        running_program program(FACEFIND_PROGRAM, args, scratch.path(), scratch.path());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        // Waits for the first line of output, so that at least one photograph is done before the
        // signal. It looks every 20 ms and gives up after 300 s.
        while (program.output_so_far().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_FALSE(program.output_so_far().empty()) << "no result line within 300 s";
        for (int i = 0; i < presses; ++i)
            program.send_signal(SIGINT);
        const program_result run = program.wait(std::chrono::seconds(300));

        // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by it.
        EXPECT_EQ(run.status, 130) << run.err;
        if (presses == 1)
        {
            EXPECT_TRUE(contains(run.err, "stopping after the photographs being searched")) << run.err;
        }
        dlib::image_dataset_metadata::dataset data;
        // The loader throws on XML that is cut short, so a file left half written fails the test
        // here.
        dlib::image_dataset_metadata::load_image_dataset_metadata(data, scratch.file("out/run.xml"));
        EXPECT_GE(data.images.size(), 1u) << presses;
        // Fewer than 120 images shows that the run was really interrupted and did not simply
        // finish.
        EXPECT_LT(data.images.size(), repeats * example_photos.size()) << presses;
    }
}
} // namespace
