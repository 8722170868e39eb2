/*
 * Checks the list of photographs the window works through: how it is gathered from folders, files
 * and datasets, how steps move within it, and when it holds unsaved work. The first test drives a
 * collection as a session would, moving to a photograph and then recording its boxes, and reads
 * back the images a dataset would hold. The last one builds folders and a dataset on disk; the
 * photographs there contain a single letter, so collecting must not depend on decoding them.
 */
#include "gui/photo_collection.h"
#include "tests/fixtures/detector_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace facefinder;

namespace
{
collected_photo unsearched(const std::string& path)
{
    collected_photo photo;
    photo.path = path;
    return photo;
}

// One plain box and one with its flags set, so that a lost or swapped ignore flag shows in the
// dataset.
const std::vector<face_box> two_boxes = {{dlib::rectangle(1, 2, 30, 40), false, false},
                                         {dlib::rectangle(5, 6, 70, 80), true, true}};
} // namespace

// What is unsaved work, and what a dataset of the collection holds.
TEST(photo_collection, unsaved_work_and_the_dataset_of_what_was_visited)
{
    struct case_t
    {
        const char* what;
        std::size_t photos;
        std::vector<std::size_t> visits; // after the first, shown at start
        bool edited;                     // the last one visited corrected
        bool unsaved;
        std::vector<std::string> saved; // files of the dataset, in order
    };
    const case_t cases[] = {
        {"one photograph searched is as it always was", 1, {}, false, false, {"p0"}},
        {"one photograph corrected", 1, {}, true, true, {"p0"}},
        {"many: every search is work", 3, {}, false, true, {"p0"}},
        {"the photographs visited, in the collection's order", 4, {2, 1}, false, true, {"p0", "p1", "p2"}},
        {"visited again, saved once", 3, {1, 0, 1}, true, true, {"p0", "p1"}},
    };
    for (const case_t& c : cases)
    {
        std::vector<collected_photo> photos;
        for (std::size_t i = 0; i < c.photos; ++i)
            photos.push_back(unsearched("p" + std::to_string(i)));
        photo_collection collection(photos);
        // Photograph 0 is current from the start, so its search is recorded without a move.
        collection.record(0, two_boxes, false);
        for (std::size_t index : c.visits)
        {
            collection.move_to(index);
            collection.record(index, two_boxes, false);
        }
        // Records the current photograph once more, now with the edited flag of the case. In the
        // last case p1 is thus recorded three times and must still appear once.
        collection.record(collection.current_index(), two_boxes, c.edited);
        EXPECT_EQ(collection.unsaved(), c.unsaved) << c.what;

        const std::vector<dataset_image> images = collection.visited_images();
        std::vector<std::string> files;
        for (const dataset_image& image : images)
        {
            files.push_back(image.file);
            EXPECT_EQ(image.boxes, (std::vector<dlib::rectangle>{two_boxes[0].rect, two_boxes[1].rect}))
                << c.what;
            EXPECT_EQ(image.ignore, (std::vector<bool>{false, true})) << c.what;
        }
        EXPECT_EQ(files, c.saved) << c.what;

        // Saving clears the unsaved state even after a correction, and mark_unsaved brings it back
        // without a new record.
        collection.mark_saved();
        EXPECT_FALSE(collection.unsaved()) << c.what;
        collection.mark_unsaved();
        EXPECT_EQ(collection.unsaved(), true) << c.what;
    }
}

TEST(photo_collection, steps_stop_at_either_end)
{
    photo_collection collection({unsearched("a"), unsearched("b"), unsearched("c")});
    EXPECT_FALSE(collection.has_step(-1));
    // Steps count from the current index: from 0 in a collection of three, 2 reaches the last
    // photograph and 3 would pass it.
    EXPECT_TRUE(collection.has_step(2));
    EXPECT_FALSE(collection.has_step(3));
    collection.move_to(collection.step_index(2));
    EXPECT_EQ(collection.current_photo().path, "c");
    EXPECT_FALSE(collection.has_step(1));
    // An empty collection has no photograph to stay on, so even a step of 0 is refused.
    EXPECT_FALSE(photo_collection().has_step(0));
    // The index counts from 0 and the text from 1, so index 11 reads as 12.
    EXPECT_EQ(position_text(11, 647), "12 / 647");
}

TEST(photo_collection, is_dataset_name)
{
    for (const char* name : {"set.xml", "/p/SET.XML", "a.Xml"})
        EXPECT_TRUE(is_dataset_name(name)) << name;
    // Only the last extension counts, and it needs its dot, so neither a bare xml nor a folder of
    // that name is a dataset.
    for (const char* name : {"xml", "a.jpg", "a.xml.jpg", "/p/xml/", ""})
        EXPECT_FALSE(is_dataset_name(name)) << name;
}

// A folder in the order facefind detect walks it, photographs named as given, a dataset's photographs
// with their boxes and ignore flags, relative names resolved from the dataset's folder, the dataset's
// last photograph shown first.
TEST(photo_collection, collected_from_folders_files_and_datasets)
{
    temp_folder scratch;
    namespace fs = std::filesystem;
    const fs::path root(scratch.path());
    const fs::path pics = root / "pics";
    fs::create_directories(pics / "sub");
    for (const char* name : {"b.jpg", "a.jpg", "C.png", "notes.txt", "sub/d.jpg"})
        std::ofstream(pics / name) << "x";
    std::ofstream(root / "set.xml")
        << "<?xml version='1.0'?>\n<dataset><images>\n"
           "<image file='pics/a.jpg'><box top='2' left='1' width='10' height='20' "
           "ignore='1'/><box top='5' left='6' width='7' height='8'/></image>\n"
           "<image file='/elsewhere/e.jpg'></image>\n"
           "</images></dataset>\n";

    const photo_collection folder = collect_photos({pics.string()});
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < folder.size(); ++i)
        paths.push_back(folder.at(i).path);
    // Capitals sort before small letters, so C.png comes first. notes.txt is left out as no
    // photograph, and sub/d.jpg because subfolders are not entered.
    EXPECT_EQ(paths, (std::vector<std::string>{(pics / "C.png").string(), (pics / "a.jpg").string(),
                                               (pics / "b.jpg").string()}));
    EXPECT_EQ(folder.current_index(), 0u);
    EXPECT_FALSE(folder.at(0).has_boxes);

    const photo_collection mixed = collect_photos({(pics / "b.jpg").string(), (root / "set.xml").string()});
    ASSERT_EQ(mixed.size(), 3u);
    EXPECT_EQ(mixed.at(0).path, (pics / "b.jpg").string());
    EXPECT_FALSE(mixed.at(0).visited);
    EXPECT_EQ(mixed.at(1).path, (pics / "a.jpg").string());
    EXPECT_TRUE(mixed.at(1).has_boxes && mixed.at(1).visited);
    ASSERT_EQ(mixed.at(1).boxes.size(), 2u);
    // dlib rectangles include their right and bottom edges: left 1 and width 10 give right 1 + 10
    // - 1 = 10, and top 2 and height 20 give bottom 2 + 20 - 1 = 21.
    EXPECT_EQ(mixed.at(1).boxes[0].rect, dlib::rectangle(1, 2, 10, 21));
    EXPECT_TRUE(mixed.at(1).boxes[0].ignore);
    EXPECT_FALSE(mixed.at(1).boxes[1].ignore);
    EXPECT_EQ(mixed.at(2).path, "/elsewhere/e.jpg");
    EXPECT_EQ(mixed.current_index(), 2u);

    // As facefind detect: a path that is not a folder is a photograph; showing it says what is wrong.
    EXPECT_EQ(collect_photos({(root / "nothing").string()}).size(), 1u);
    // A name ending in .xml is read as a dataset while collecting, so a missing one throws here,
    // unlike the missing photograph above.
    EXPECT_THROW(collect_photos({(root / "missing.xml").string()}), std::runtime_error);
}
