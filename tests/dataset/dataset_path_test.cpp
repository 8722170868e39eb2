// The path a dataset file records for a photograph: where dlib's tools, reading the file, will
// look for the photograph.

#include "dataset/dataset_path.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace facefinder;

namespace fs = std::filesystem;

namespace
{
// Runs the cases from a working directory of known depth, so relative paths resolve the same way
// on every machine.
class dataset_path_cases : public testing::Test
{
protected:
    void SetUp() override
    {
        previous = fs::current_path();
        root = fs::temp_directory_path() / ("dataset_path_" + std::to_string(::getpid()));
        fs::create_directories(root / "work" / "out");
        fs::current_path(root / "work");
    }
    void TearDown() override
    {
        fs::current_path(previous);
        fs::remove_all(root);
    }
    fs::path previous, root;
};

TEST_F(dataset_path_cases, relative_paths_are_made_relative_to_the_dataset_file_and_others_kept)
{
    struct path_case
    {
        const char* what;
        std::string photo, dataset, written;
    };
    const std::string work = (root / "work").string();
    const std::vector<path_case> cases = {
        {"no photograph", "", "out/faces.xml", ""},
        {"no photograph, dataset elsewhere", "", "/elsewhere/faces.xml", ""},
        {"absolute photograph", "/photos/a.jpg", "out/faces.xml", "/photos/a.jpg"},
        {"beside the dataset", "a.jpg", "faces.xml", "a.jpg"},
        {"dataset in a sub-folder", "a.jpg", "out/faces.xml", "../a.jpg"},
        {"photograph in the dataset's folder", "out/a.jpg", "out/faces.xml", "a.jpg"},
        {"dots in the photograph's path", "./pics/../a.jpg", "out/faces.xml", "../a.jpg"},
        {"dataset named by an absolute path", "a.jpg", work + "/out/faces.xml", "../a.jpg"},
        {"spaces and quotes kept", "my 'best' photo.jpg", "faces.xml", "my 'best' photo.jpg"},
    };
    for (const path_case& c : cases)
        EXPECT_EQ(dataset_path(c.photo, c.dataset), c.written) << c.what;
}
} // namespace
