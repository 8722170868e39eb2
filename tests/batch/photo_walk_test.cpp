// The walk's order (the one every run's output follows) and what it passes over, one step at a
// time; the batch the walk feeds, when a run must end at once.

#include "batch/photo_discovery.h"
#include "batch/search_batch.h"
#include "tests/fixtures/detector_files.h"
#include "tests/fixtures/file_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace facefinder;
namespace fs = std::filesystem;

namespace
{
// Drains the walk into one line of text for each step, a word for its kind and then its path, so
// one vector comparison checks order, kind and path together. The walk is taken by value because
// next() moves it on, and a caller can pass a temporary.
std::vector<std::string> steps_of(photo_walk walk)
{
    std::vector<std::string> steps;
    while (std::optional<discovery_step> step = walk.next())
    {
        // A reason with no word of its own here comes out as "other ". The last branch uses
        // std::get, which throws for a step of a kind not handled here, so such a step cannot slip
        // through as an unlisted folder.
        if (const auto* photo = std::get_if<found_photograph>(&*step))
            steps.push_back("photo " + photo->path);
        else if (const auto* passed = std::get_if<passed_over>(&*step))
            steps.push_back((passed->why == passed_over::reason::folder_link  ? "link "
                             : passed->why == passed_over::reason::sub_folder ? "folder "
                             : passed->why == passed_over::reason::fifo       ? "fifo "
                             : passed->why == passed_over::reason::device     ? "device "
                                                                              : "other ") +
                            passed->path);
        else
            steps.push_back("unlisted " + std::get<unlisted_folder>(*step).path);
    }
    EXPECT_FALSE(walk.next()) << "over stays over";
    return steps;
}

// Walks one small tree twice, first without entering sub-folders and then entering them. Byte
// order puts capitals before small letters, so B comes before a.jpg and b after it. The names t/b
// and t/B differ only in case, so the temporary folder must be on a file system that tells them
// apart.
TEST(photo_walk, goes_depth_first_in_byte_order_of_names_and_passes_over_what_is_not_searched)
{
    const fs::path root = fs::temp_directory_path() / ("photo_walk_" + std::to_string(::getpid()));
    // A run that stopped before its clean-up may have left a tree under the same process id, and
    // its files would add steps.
    fs::remove_all(root);
    for (const char* folder : {"t/b", "t/b/inner", "t/B", "t/drawn", "t/.hidden", "t/empty"})
        fs::create_directories(root / folder);
    // These bytes go into every file listed next, whatever its name. That is why c.dat is expected
    // as a photograph, while notes.txt, with neither such a name nor such a start, is expected as
    // "other".
    const std::string jpeg_start = "\xff\xd8\xff\xe0";
    for (const char* photo : {"t/a.jpg", "t/b/x.JPG", "t/b/inner/y.png", "t/B/z.jpg", "t/c.dat", "t/.h.jpg",
                              "t/drawn/a.jpg", "t/.hidden/w.jpg"})
        write_bytes((root / photo).string(), jpeg_start);
    write_bytes((root / "t/notes.txt").string(), "shopping list");
    write_bytes((root / "t/b/raw.jpeg").string(), "named like one: searched, and reported");
    // Points at a folder that the second walk enters anyway: were the link followed, the
    // photographs in t/b would be listed twice.
    fs::create_directory_symlink(root / "t/b", root / "t/link");
    // Named like photographs, and no files: opened for reading, one would wait and one never end.
    ASSERT_EQ(::mkfifo((root / "t/pipe.jpg").c_str(), 0600), 0);
    // This is a symbolic link too, but it is expected as "device" and not "link": the kind comes
    // from what the link leads to.
    fs::create_symlink("/dev/zero", root / "t/zero.jpg");
    const std::string t = (root / "t").string();

    // Paths are taken in the order given and repeats are kept: z.jpg is named by itself, and the
    // whole folder comes out again for its second mention. A path that is not a folder is passed
    // on as a photograph even when nothing exists there, as missing.jpg shows. Hidden names give
    // no step at all.
    EXPECT_EQ(steps_of(photo_walk(
                  {t, (root / "t/B/z.jpg").string(), (root / "missing.jpg").string(), t + "/"}, false, {})),
              (std::vector<std::string>{"folder " + t + "/B",
                                        "photo " + t + "/a.jpg",
                                        "folder " + t + "/b",
                                        "photo " + t + "/c.dat",
                                        "folder " + t + "/drawn",
                                        "folder " + t + "/empty",
                                        "link " + t + "/link",
                                        "other " + t + "/notes.txt",
                                        "fifo " + t + "/pipe.jpg",
                                        "device " + t + "/zero.jpg",
                                        "photo " + (root / "t/B/z.jpg").string(),
                                        "photo " + (root / "missing.jpg").string(),
                                        "folder " + t + "/B",
                                        "photo " + t + "/a.jpg",
                                        "folder " + t + "/b",
                                        "photo " + t + "/c.dat",
                                        "folder " + t + "/drawn",
                                        "folder " + t + "/empty",
                                        "link " + t + "/link",
                                        "other " + t + "/notes.txt",
                                        "fifo " + t + "/pipe.jpg",
                                        "device " + t + "/zero.jpg"}))
        << "a folder path ending in '/' is joined without a second one";

    // Entering sub-folders replaces the "folder" steps with their contents, so the empty folder
    // leaves no trace. Within b the order is inner/y.png, raw.jpeg, x.JPG, by the first letters i,
    // r and x. The third argument names t/drawn, which gives neither a step nor its a.jpg.
    EXPECT_EQ(steps_of(photo_walk({t}, true, {(root / "t/drawn").string()})),
              (std::vector<std::string>{"photo " + t + "/B/z.jpg", "photo " + t + "/a.jpg",
                                        "photo " + t + "/b/inner/y.png", "photo " + t + "/b/raw.jpeg",
                                        "photo " + t + "/b/x.JPG", "photo " + t + "/c.dat",
                                        "link " + t + "/link", "other " + t + "/notes.txt",
                                        "fifo " + t + "/pipe.jpg", "device " + t + "/zero.jpg"}))
        << "sub-folders in the place of their names; the pictures' folder and hidden names left out";
    fs::remove_all(root);
}
} // namespace

namespace
{
// How many searches are done when the batch is ended depends on timing, so the test runs three
// rounds and checks only what must hold for any number.
TEST(search_batch, a_run_that_ends_at_once_starts_nothing_after_taking_what_is_ready)
{
    temp_folder models;
    write_frontal_bank(models.path());
    const detector_bank bank(models.path(), {false, false});
    search_request request;
    // The request keeps a pointer, so the bank has to outlive every batch; being declared before
    // the loop ensures that.
    request.bank = &bank;
    request.scales = bank.scales();
    constexpr std::size_t photos = 12;
    for (int round = 0; round < 3; ++round)
    {
        memory_budget budget(std::uint64_t{4} << 30); // a batch stopped cancels its budget's waits
        search_batch batch(request, budget, 2);
        // add() answers with the photograph's index, here 0 to 11 in the order added.
        for (std::size_t i = 0; i < photos; ++i)
            EXPECT_EQ(batch.add(std::string(FF_DLIB_FACES) + "/2008_002470.jpg"), i);
        ASSERT_TRUE(batch.next(std::chrono::minutes(2)));
        // Ends the batch as well as handing over results. The list may be empty, in which case the
        // loop below checks nothing.
        const auto ready = batch.take_ready();
        for (const auto& [index, outcome] : ready)
        {
            // Index 0 has already gone out through next(), so what is left starts at 1.
            EXPECT_GE(index, 1u);
            EXPECT_TRUE(outcome.searched);
        }
        EXPECT_TRUE(batch.exhausted());
        // With a wait of zero this must come back empty at once, although some of the twelve
        // photographs were never handed out.
        EXPECT_FALSE(batch.next(std::chrono::milliseconds(0)));
        // The searches under way end into a batch whose slots are gone: none may start another.
        while (budget.held() != 0)
            std::this_thread::yield();
        // After the end, add() returns the old count, 12, and takes nothing in, so the batch stays
        // exhausted.
        EXPECT_EQ(batch.add("more.jpg"), photos) << "nothing is added after";
        EXPECT_TRUE(batch.exhausted());
    }
}
} // namespace
