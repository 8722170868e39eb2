/*
 * Holds the dataset writer to its output in two ways. A table of single-image cases compares the
 * whole text byte for byte, with a fixed head and tail around the part that varies. A second test
 * writes two boxes to a temporary file and has dlib's own loader recover the path and rectangles.
 */
#include "export/dataset_xml.h"

#include <dlib/data_io.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
const std::string head = "<?xml version = '1.0' encoding = 'ISO-8859-1'?>\n"
                         "<?xml-stylesheet type = 'text/xsl' href = 'image_metadata_stylesheet.xsl'?>\n"
                         "<dataset>\n"
                         "<name>Tarvil face finder dataset</name>\n"
                         "<comment>Created by Tarvil face finder</comment>\n"
                         "<images>\n";
// Starts by closing the image element, so an expected middle opens exactly one image and leaves it
// open.
const std::string tail = "</image>\n</images>\n</dataset>\n";
} // namespace

TEST(dataset_xml, bytes_of_one_image)
{
    struct case_t
    {
        const char* what;
        dataset_image image;
        std::string expected_middle;
    };
    // Rectangle edges are inclusive, so 10 to 109 gives width 109 - 10 + 1 = 100, and (0, 0, 0, 0)
    // is one pixel. An empty rectangle keeps its left and top, but both sizes become 0 even if
    // only one side is inverted: (10, 20, 9, 40) has height 0, not 21.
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
        {"format-like text is not interpreted",
         {"/p/100%d %s%n.jpg", {}},
         "<image file='/p/100%d %s%n.jpg'>\n"},
        {"XML-reserved characters are escaped",
         {"/p/Tom & Jerry's <\"best\">.jpg", {}},
         "<image file='/p/Tom &amp; Jerry&apos;s &lt;&quot;best&quot;&gt;.jpg'>\n"},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(dataset_xml({c.image}), head + c.expected_middle + tail) << c.what;
}

// dlib's reader keeps entities in attribute values as written, so the round trip is shown with a
// path free of XML-reserved characters.
TEST(dataset_xml, reads_back_with_dlib)
{
    const std::string file = "/photos/summer 100%d.jpg";
    const std::vector<dlib::rectangle> boxes = {dlib::rectangle(10, 20, 109, 139),
                                                dlib::rectangle(-3, -5, 40, 50)};

    std::string folder = (std::filesystem::temp_directory_path() / "dataset_xml_XXXXXX").string();
    // mkdtemp replaces the X's in place, so folder names the new directory from here on.
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/faces.xml";
    // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
    // the file before dlib opens it.
    std::ofstream(path, std::ios::binary) << dataset_xml({{file, boxes}});

    dlib::image_dataset_metadata::dataset data;
    dlib::image_dataset_metadata::load_image_dataset_metadata(data, path);
    // Removed before the checks, since a failed ASSERT returns from the test at once.
    std::filesystem::remove_all(folder);

    EXPECT_EQ(data.name, "Tarvil face finder dataset");
    ASSERT_EQ(data.images.size(), 1u);
    EXPECT_EQ(data.images[0].filename, file);
    ASSERT_EQ(data.images[0].boxes.size(), boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i)
        EXPECT_EQ(data.images[0].boxes[i].rect, boxes[i]) << "box " << i;
}
