/*
 * Checks the XML text made from a list of images and their boxes, first byte for byte and then by
 * reading it back with dlib. The byte cases share a fixed head and tail and differ only in the
 * part between. The dlib tests each write faces.xml into a fresh temporary folder, load it, remove
 * the folder and then compare what is held in memory. One of them loads pixels and so needs real
 * photographs beside the file; the other two read only the metadata, and their photographs need
 * not exist.
 */
#include "dataset/dataset_xml.h"

#include <dlib/data_io.h>
#include <dlib/image_io.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace facefinder;

namespace
{
const std::string head = "<?xml version = '1.0' encoding = 'ISO-8859-1'?>\n"
                         "<?xml-stylesheet type = 'text/xsl' href = 'image_metadata_stylesheet.xsl'?>\n"
                         "<dataset>\n"
                         "<name>Tarvil face finder dataset</name>\n"
                         "<comment>Created by Tarvil face finder</comment>\n"
                         "<images>\n";
// Starts with the closing tag of an image, so head, middle and tail together fit a list of exactly
// one image.
const std::string tail = "</image>\n</images>\n</dataset>\n";
} // namespace

TEST(dataset_xml, bytes_of_one_image)
{
    struct case_t
    {
        const char* what;
        dataset_image image;
        // Runs from the opening image tag to the last box, without the closing tag.
        std::string expected_middle;
    };
    // dlib rectangles include both corners, so left 10 and right 109 give width 109 - 10 + 1 =
    // 100, and -3 to 40 gives 44. A rectangle empty in one direction is written with both sizes 0:
    // for (10, 20, 9, 40) the height is 0 too, though rows 20 to 40 would make 21. In the ignore
    // case there are two flags for three boxes, and the box without a flag is written as an
    // ordinary one.
    const case_t cases[] = {
        {"no image loaded yet", {"", {}}, "<image file=''>\n"},
        {"an image with no faces", {"/photos/a.jpg", {}}, "<image file='/photos/a.jpg'>\n"},
        {"faces in list order",
         {"a.jpg",
          {dlib::rectangle(10, 20, 109, 139), dlib::rectangle(0, 0, 0, 0), dlib::rectangle(5, 6, 7, 8)}},
         "<image file='a.jpg'>\n"
         "<box top='20' left='10' width='100' height='120'/>\n"
         "<box top='0' left='0' width='1' height='1'/>\n"
         "<box top='6' left='5' width='3' height='3'/>\n"},
        {"a face over the top-left corner",
         {"a.jpg", {dlib::rectangle(-3, -5, 40, 50)}},
         "<image file='a.jpg'>\n<box top='-5' left='-3' width='44' height='56'/>\n"},
        {"empty rectangles",
         {"a.jpg", {dlib::rectangle(10, 20, 9, 40), dlib::rectangle(10, 20, 30, 19), dlib::rectangle()}},
         "<image file='a.jpg'>\n"
         "<box top='20' left='10' width='0' height='0'/>\n"
         "<box top='20' left='10' width='0' height='0'/>\n"
         "<box top='0' left='0' width='0' height='0'/>\n"},
        {"boxes to ignore marked as dlib marks them, the others as before",
         {"a.jpg",
          {dlib::rectangle(10, 20, 109, 139), dlib::rectangle(5, 6, 7, 8), dlib::rectangle(1, 1, 2, 2)},
          {true, false}},
         "<image file='a.jpg'>\n"
         "<box top='20' left='10' width='100' height='120' ignore='1'/>\n"
         "<box top='6' left='5' width='3' height='3'/>\n"
         "<box top='1' left='1' width='2' height='2'/>\n"},
        {"format-like text is not interpreted",
         {"/p/100%d %s%n.jpg", {}},
         "<image file='/p/100%d %s%n.jpg'>\n"},
        {"paths as dlib writes them, only the closing quote encoded",
         {"/p/Tom & Jerry's <\"best\">.jpg", {}},
         "<image file='/p/Tom & Jerry&apos;s &lt;\"best\"&gt;.jpg'>\n"},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(dataset_xml({c.image}), head + c.expected_middle + tail) << c.what;
}

// What the file is for: dlib's loader finds every photograph again and puts the boxes back on it.
TEST(dataset_xml, photographs_load_back_through_dlib)
{
    // Names that careless escaping, formatting or trimming of spaces would change. The last holds
    // bytes outside ASCII under a header that declares ISO-8859-1, so its photograph is found only
    // if those bytes come back unchanged.
    const std::vector<std::string> names = {"Tom & Jerry.jpg", "say \"cheese\".jpg", "100%d %s.jpg",
                                            "two  spaces .jpg",
                                            "\xc3\xa9t\xc3\xa9 \xe5\x86\x99\xe7\x9c\x9f.jpg"};
    // The second box begins outside the picture, so negative coordinates must survive the round
    // trip as well.
    const std::vector<dlib::rectangle> boxes = {dlib::rectangle(10, 20, 109, 139),
                                                dlib::rectangle(-3, -5, 40, 50)};

    std::string folder = (std::filesystem::temp_directory_path() / "dataset_xml_XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, which is why the string is not
    // const. Without a folder nothing below could work, so a failure ends the test here.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string photo = std::string(FF_DLIB_FACES) + "/2008_001009.jpg";
    std::vector<dataset_image> images;
    for (const std::string& name : names)
    {
        std::filesystem::copy_file(photo, folder + "/" + name);
        // Only the bare name is recorded. dlib looks for it from the folder of the XML file, not
        // from the test's working directory.
        images.push_back({name, boxes});
    }
    const std::string path = folder + "/faces.xml";
    // The stream is a temporary that closes at the end of this statement, so the whole text is in
    // the file before dlib opens it.
    std::ofstream(path, std::ios::binary) << dataset_xml(images);

    dlib::array<dlib::array2d<unsigned char>> loaded;
    std::vector<std::vector<dlib::rectangle>> loaded_boxes;
    dlib::array2d<unsigned char> original;
    dlib::load_image(original, photo);
    // An EXPECT and not an ASSERT, so that the folder is still removed when loading throws.
    EXPECT_NO_THROW(dlib::load_image_dataset(loaded, loaded_boxes, path));
    std::filesystem::remove_all(folder);

    // Must stop the test on a mismatch, because the loop indexes both loaded lists by the number
    // of names.
    ASSERT_EQ(loaded.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ(loaded[i].nr(), original.nr()) << names[i];
        EXPECT_EQ(loaded_boxes[i], boxes) << names[i];
    }
}

TEST(dataset_xml, ignore_flags_load_back_through_dlib)
{
    std::string folder = (std::filesystem::temp_directory_path() / "dataset_xml_XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/faces.xml";
    const std::vector<dlib::rectangle> boxes = {dlib::rectangle(1, 2, 30, 40), dlib::rectangle(5, 6, 70, 80)};
    // One flag for each box, the second set; the loop below expects that with i == 1.
    std::ofstream(path, std::ios::binary) << dataset_xml({{"a.jpg", boxes, {false, true}}});

    dlib::image_dataset_metadata::dataset data;
    EXPECT_NO_THROW(dlib::image_dataset_metadata::load_image_dataset_metadata(data, path));
    std::filesystem::remove_all(folder);

    ASSERT_EQ(data.images.size(), 1u);
    ASSERT_EQ(data.images[0].boxes.size(), 2u);
    for (std::size_t i = 0; i < boxes.size(); ++i)
    {
        EXPECT_EQ(data.images[0].boxes[i].rect, boxes[i]);
        EXPECT_EQ(data.images[0].boxes[i].ignore, i == 1);
    }
}

// dlib's reader cannot take < or > in an attribute in any form: written as entities, the other
// photographs of the file still load, and the name reads back as the entity text.
TEST(dataset_xml, angle_brackets_keep_the_file_readable_for_dlib)
{
    std::string folder = (std::filesystem::temp_directory_path() / "dataset_xml_XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/faces.xml";
    // The awkward name comes first, so the plain one after it is reached only if dlib reads past
    // the brackets.
    std::ofstream(path, std::ios::binary) << dataset_xml(
        {{"a<b>.jpg", {dlib::rectangle(1, 2, 3, 4)}}, {"plain.jpg", {dlib::rectangle(5, 6, 7, 8)}}});

    dlib::image_dataset_metadata::dataset data;
    EXPECT_NO_THROW(dlib::image_dataset_metadata::load_image_dataset_metadata(data, path));
    std::filesystem::remove_all(folder);

    ASSERT_EQ(data.images.size(), 2u);
    EXPECT_EQ(data.images[0].filename, "a&lt;b&gt;.jpg");
    EXPECT_EQ(data.images[1].filename, "plain.jpg");
    ASSERT_EQ(data.images[1].boxes.size(), 1u);
    // The box was written as left 5, top 6 and size 3 by 3, and reads back with right 5 + 3 - 1 =
    // 7 and bottom 6 + 3 - 1 = 8.
    EXPECT_EQ(data.images[1].boxes[0].rect, dlib::rectangle(5, 6, 7, 8));
}
