// facefind detect on the photographs people have: phone pictures stored on their side with an EXIF
// orientation, and the other formats dlib reads.

#include "photo_io/orientation.h"
#include "tests/fixtures/detector_files.h"
#include "tests/fixtures/file_bytes.h"
#include "tests/fixtures/oriented_photos.h"
#include "tests/tools/detect/run_program.h"

#include <dlib/image_io.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

using namespace facefinder;

namespace fs = std::filesystem;

namespace
{
// Six faces the frontal detector finds at x1 and x2.
const std::string upright_example = std::string(FF_DLIB_FACES) + "/2008_002470.jpg";

using face_lines = std::map<std::string, std::vector<dlib::rectangle>>;

// The TSV lines of facefind detect, by photograph.
face_lines faces_by_photo(const std::string& tsv)
{
    face_lines faces;
    std::istringstream lines(tsv);
    std::string path;
    long left, top, width, height;
    while (std::getline(lines, path, '\t') && lines >> left >> top >> width >> height)
    {
        faces[fs::path(path).filename().string()].push_back(
            dlib::rectangle(left, top, left + width - 1, top + height - 1));
        lines.ignore(1);
    }
    return faces;
}

// The same faces, found on pixels that went through a different JPEG encoding: each box of `a`
// lies on one of `b` to within a few pixels.
void expect_same_faces(const std::vector<dlib::rectangle>& a, const std::vector<dlib::rectangle>& b,
                       const std::string& what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    for (const dlib::rectangle& face : a)
    {
        double best = 0;
        for (const dlib::rectangle& other : b)
            best = std::max(best, face.intersect(other).area() / double((face + other).area()));
        EXPECT_GT(best, 0.8) << what << ": no face found near " << face;
    }
}

class real_photographs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directory(scratch.file("models"));
        write_frontal_bank(scratch.file("models"));
    }
    program_result detect(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"--models", scratch.file("models")});
        return run_facefind_detect(args, scratch.path());
    }
    temp_folder scratch;
};
} // namespace

// A phone stores the sensor's pixels and writes how to turn them. Each of the eight ways gives the
// faces of the upright photograph, reported where dlib's loader finds them in the file's pixels;
// a damaged EXIF block leaves the photograph as stored.
TEST_F(real_photographs, every_orientation_gives_the_upright_faces_in_stored_coordinates)
{
    dlib::array2d<dlib::rgb_pixel> upright;
    dlib::load_image(upright, upright_example);
    std::vector<std::string> photos;
    for (unsigned code = 1; code <= 8; ++code)
    {
        photos.push_back(scratch.file("orientation" + std::to_string(code) + ".jpg"));
        write_oriented_jpeg(photos.back(), upright, code);
    }
    // The photograph stored on its side with an EXIF block that says nothing readable.
    dlib::array2d<dlib::rgb_pixel> sideways;
    dlib::assign_image(sideways, upright);
    turn_upright(sideways, 8);
    dlib::save_jpeg(sideways, scratch.file("plain.jpg"), 100);
    const std::string damaged_exif = std::string("\xFF\xE1\x00\x1E", 4) +
                                     std::string("Exif\0\0MM\0\x2a\xFF\xFF\xFF\xF0", 14) +
                                     std::string(14, '\x55');
    photos.push_back(scratch.file("damaged_exif.jpg"));
    write_bytes(photos.back(), with_segment(read_bytes(scratch.file("plain.jpg")), damaged_exif));
    photos.push_back(scratch.file("sideways_no_exif.jpg"));
    fs::copy_file(scratch.file("plain.jpg"), photos.back());

    const program_result run = detect(photos);
    ASSERT_EQ(run.status, 0) << run.err;
    face_lines found = faces_by_photo(run.out);
    const std::vector<dlib::rectangle> upright_faces = found["orientation1.jpg"];
    ASSERT_GE(upright_faces.size(), 4u) << run.out;
    for (unsigned code = 2; code <= 8; ++code)
    {
        std::vector<dlib::rectangle> expected;
        for (const dlib::rectangle& face : upright_faces)
            expected.push_back(stored_rectangle(face, code, upright.nc(), upright.nr()));
        expect_same_faces(found["orientation" + std::to_string(code) + ".jpg"], expected,
                          "orientation " + std::to_string(code));
    }
    EXPECT_EQ(found["damaged_exif.jpg"], found["sideways_no_exif.jpg"]);
    EXPECT_LT(found["damaged_exif.jpg"].size(), upright_faces.size())
        << "faces on their side are found upright?";
}

// BMP, GIF and WebP are read by their content and searched like the JPEG or PNG of the same pixels.
TEST_F(real_photographs, other_formats_give_the_faces_of_the_same_pixels)
{
    dlib::array2d<unsigned char> grey;
    dlib::load_image(grey, upright_example);
    dlib::save_png(grey, scratch.file("same.png"));
    dlib::save_bmp(grey, scratch.file("same.bmp"));
    dlib::array2d<dlib::rgb_pixel> colour; // dlib writes WebP from colour pixels only
    dlib::assign_image(colour, grey);
    dlib::save_webp(colour, scratch.file("same.webp"), 101); // above 100: lossless
    // GIF has no writer in dlib; a grey picture fits its 256-colour palette exactly.
    ASSERT_EQ(std::system(("convert " + scratch.file("same.png") + " " + scratch.file("same.gif")).c_str()),
              0);
    fs::rename(scratch.file("same.gif"), scratch.file("named_wrongly.jpg")); // by content, not by name

    const program_result run = detect({scratch.file("same.png"), scratch.file("same.bmp"),
                                       scratch.file("same.webp"), scratch.file("named_wrongly.jpg")});
    ASSERT_EQ(run.status, 0) << run.err;
    face_lines found = faces_by_photo(run.out);
    ASSERT_FALSE(found["same.png"].empty());
    for (const char* name : {"same.bmp", "same.webp", "named_wrongly.jpg"})
        EXPECT_EQ(found[name], found["same.png"]) << name;
}

// The header guard covers the new formats: sizes a file cannot back are refused before decoding,
// and an animation is searched by its first frame, with a note.
TEST_F(real_photographs, headers_of_the_new_formats_are_checked_before_decoding)
{
    dlib::array2d<unsigned char> small(16, 16);
    dlib::assign_all_pixels(small, 90);
    dlib::save_bmp(small, scratch.file("small.bmp"));
    std::string bmp = read_bytes(scratch.file("small.bmp"));
    bmp.replace(18, 8, std::string("\x60\xEA\0\0\x60\xEA\0\0", 8)); // 60000 x 60000
    write_bytes(scratch.file("huge.bmp"), bmp);
    // A GIF of one 1x1 image whose screen claims 65535 x 65535, and one of two images. A BMP whose
    // header claims more rows than its file holds is cut short.
    const std::string gif_image = std::string("\x2C\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0", 15);
    const std::string gif_head = std::string("GIF89a\xFF\xFF\xFF\xFF\x80\0\0", 13) + std::string(6, '\0');
    write_bytes(scratch.file("huge.gif"), gif_head + gif_image + ";");
    write_bytes(scratch.file("animated.gif"), std::string("GIF89a\x01\0\x01\0\x80\0\0", 13) +
                                                  std::string(6, '\0') + gif_image + gif_image + ";");
    write_bytes(scratch.file("cut.gif"), gif_head + gif_image.substr(0, 12));
    dlib::array2d<dlib::rgb_pixel> small_colour;
    dlib::assign_image(small_colour, small);
    dlib::save_webp(small_colour, scratch.file("small.webp"), 101);
    write_bytes(scratch.file("cut.webp"), read_bytes(scratch.file("small.webp")).substr(0, 20));

    const program_result run =
        detect({"--no-small", scratch.file("huge.bmp"), scratch.file("huge.gif"),
                scratch.file("animated.gif"), scratch.file("cut.gif"), scratch.file("cut.webp")});
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> said = {
        "huge.bmp: truncated BMP", "huge.gif: too large to search: the search of its 65535x65535 pixels",
        "note: " + scratch.file("animated.gif") + ": animated (2 frames); its first frame was searched",
        "cut.gif: truncated GIF", "cut.webp: truncated WebP"};
    for (const std::string& expected : said)
        EXPECT_NE(run.err.find(expected), std::string::npos) << expected << "\n" << run.err;
}
