/*
 * Checks that the process's working directory can be read, changed and put back, that a refused
 * change leaves it as it was, and that a removed directory reads as empty.
 */
#include "platform/working_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace facefinder;

namespace fs = std::filesystem;

TEST(working_directory, is_noted_and_put_back)
{
    const std::string start = working_directory();
    ASSERT_EQ(start, fs::current_path().string());

    std::string pattern = (fs::temp_directory_path() / "working_directory_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    ASSERT_TRUE(set_working_directory(pattern));
    // canonical resolves symbolic links, which the temporary path may contain and the reported
    // directory does not.
    EXPECT_EQ(working_directory(), fs::canonical(pattern).string());

    EXPECT_FALSE(set_working_directory(pattern + "/missing"));
    EXPECT_FALSE(set_working_directory(""));
    EXPECT_EQ(working_directory(), fs::canonical(pattern).string());

    // A removed working directory cannot be named: nothing sound to go back to later.
    fs::remove(pattern);
    EXPECT_EQ(working_directory(), "");

    EXPECT_TRUE(set_working_directory(start));
}
