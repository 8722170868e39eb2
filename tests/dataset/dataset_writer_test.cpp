// A dataset written as a run goes: after every image the file is the dataset write_dataset_file
// writes for the images so far, and a write that fails leaves the dataset it was.

#include "dataset/dataset_file.h"
#include "tests/fixtures/detector_files.h"
#include "tests/fixtures/file_bytes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

using namespace facefinder;

namespace
{
// Images chosen for their differences: an absolute and a relative path, markup characters, an
// empty path, and lists with no boxes or with empty rectangles. No photograph is created, as only
// the paths and boxes are written.
std::vector<dataset_image> some_images(const temp_folder& scratch)
{
    return {
        {scratch.file("photos/a.jpg"), {dlib::rectangle(10, 20, 109, 139), dlib::rectangle(5, 6, 7, 8)}},
        {"photos/relative to the working directory.jpg", {dlib::rectangle(0, 0, 0, 0)}},
        {scratch.file("no faces.png"), {}},
        {"/p/Tom & Jerry's <\"best\">.jpg", {dlib::rectangle(10, 20, 9, 40), dlib::rectangle()}},
        {"", {}},
    };
}

TEST(dataset_writer, after_every_image_the_file_is_what_write_dataset_file_writes)
{
    const temp_folder scratch;
    // Both files lie in this one folder, so a path recorded relative to its dataset file reads the
    // same in each.
    std::filesystem::create_directory(scratch.file("out"));
    const std::string streamed = scratch.file("out/streamed.xml");
    const std::string whole = scratch.file("out/whole.xml");
    const std::vector<dataset_image> images = some_images(scratch);

    // Constructing the writer must already leave a complete dataset of no images, which is
    // compared before the first add().
    dataset_writer writer(streamed);
    std::vector<dataset_image> so_far;
    write_dataset_file(whole, so_far);
    EXPECT_EQ(read_bytes(streamed), read_bytes(whole)) << "no image";
    for (const dataset_image& image : images)
    {
        // The writer gets only the newest image, while the other file is written afresh from all
        // images so far. Comparing after each add() shows that the file is complete at every step,
        // before any sync().
        writer.add(image);
        so_far.push_back(image);
        write_dataset_file(whole, so_far);
        EXPECT_EQ(read_bytes(streamed), read_bytes(whole)) << so_far.size() << " images";
    }
    writer.sync();
    EXPECT_EQ(load_dataset(streamed).images.size(), images.size());
}

TEST(dataset_writer, replaces_an_old_file_whole_at_the_start)
{
    const temp_folder scratch;
    const std::string path = scratch.file("run.xml");
    // Far longer than a dataset without images, so any old bytes left behind the new text would
    // show in the comparison.
    write_bytes(path, std::string(100000, 'x'));
    dataset_writer writer(path);
    EXPECT_EQ(read_bytes(path), dataset_xml({}));
    writer.add({"/p/a.jpg", {}});
    EXPECT_EQ(read_bytes(path), dataset_xml({{"/p/a.jpg", {}}}));
}

TEST(dataset_writer, a_file_that_cannot_be_made_is_refused_at_the_start)
{
    const temp_folder scratch;
    const std::string path = scratch.file("no such folder/run.xml");
    try
    {
        // The missing folder must be reported by the constructor, before a run has spent time on
        // any image.
        dataset_writer writer(path);
        ADD_FAILURE() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "Cannot write " + path + ": No such file or directory");
    }
}

// The process may not make files longer than `bytes` while it lives (SIGXFSZ ignored, so that a
// write past the limit fails with EFBIG instead of ending the process).
class file_size_limit
{
public:
    explicit file_size_limit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        // Set before the limit is lowered, so the signal's default action cannot end the process
        // in between.
        old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~file_size_limit()
    {
        // The limit goes back first and the handler second, the reverse of the constructor, so the
        // signal stays ignored for as long as the limit holds.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);
    }

private:
    rlimit saved{};
    void (*old_handler)(int) = nullptr;
};

TEST(dataset_writer, a_write_that_fails_leaves_the_dataset_of_the_images_before)
{
    const temp_folder scratch;
    const std::string path = scratch.file("run.xml");
    const std::vector<dataset_image> before = {{"/p/a.jpg", {dlib::rectangle(1, 2, 30, 40)}},
                                               {"/p/b.jpg", {}}};
    dataset_writer writer(path);
    for (const dataset_image& image : before)
        writer.add(image);
    // Far more boxes than the room left: the write stops part of the way.
    const dataset_image large = {"/p/c.jpg",
                                 std::vector<dlib::rectangle>(1000, dlib::rectangle(1, 2, 30, 40))};
    {
        // Each box of the large image takes 47 bytes as text, so a thousand need about 47000 where
        // 1000 are left. The block ends the limit before the next add().
        const file_size_limit limit(read_bytes(path).size() + 1000);
        try
        {
            writer.add(large);
            ADD_FAILURE() << "no error";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(std::string(e.what()), "Cannot write " + path + ": File too large");
        }
    }
    // The part of the large image that did fit must be gone again, closing tags included in what
    // remains.
    EXPECT_EQ(read_bytes(path), dataset_xml(before));
    // The same writer goes on after the failure: the next image follows b.jpg, and the failed one
    // is not tried again.
    writer.add({"/p/d.jpg", {}});
    std::vector<dataset_image> after = before;
    after.push_back({"/p/d.jpg", {}});
    EXPECT_EQ(read_bytes(path), dataset_xml(after));
}
} // namespace
