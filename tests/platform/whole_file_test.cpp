/*
 * Writes files of known bytes to a scratch folder and checks that whole_file() returns them
 * unchanged, or nullopt for a missing path or a folder. A second test reads a file under /proc,
 * where the stated size says nothing about the content.
 */
#include "platform/whole_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace facefinder
{
namespace
{
namespace fs = std::filesystem;

TEST(whole_file, gives_every_byte_or_nullopt_when_the_file_cannot_be_read)
{
    const fs::path folder = fs::path(::testing::TempDir()) / "whole_file_test";
    fs::remove_all(folder);
    fs::create_directories(folder / "a folder");
    // The length 14 is given because a plain C string would end at the NUL after 6 bytes; with the
    // 200000 letters the file holds 200014 bytes.
    const std::string bytes = std::string("line\r\n\0binary\xff", 14) + std::string(200000, 'x');
    // The temporary stream closes at the end of the statement, so the bytes are on disk before
    // they are read.
    std::ofstream(folder / "large", std::ios::binary) << bytes;
    std::ofstream(folder / "empty", std::ios::binary);
    struct case_
    {
        const char* what;
        std::string path;
        std::optional<std::string> expected;
    };
    const case_ cases[] = {
        {"bytes past a NUL and over several reads", (folder / "large").string(), bytes},
        {"an empty file", (folder / "empty").string(), std::string()},
        {"a missing file", (folder / "missing").string(), std::nullopt},
        {"a folder", (folder / "a folder").string(), std::nullopt},
    };
    for (const case_& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Comparing optionals keeps an empty file (an empty string) apart from a failed read
        // (nullopt).
        EXPECT_EQ(whole_file(c.path), c.expected);
    }
    fs::remove_all(folder);
}

TEST(whole_file, reads_a_kernel_file_whose_stated_size_is_0)
{
    // Confirms the premise: a reader that trusted this size would return no text.
    ASSERT_EQ(fs::file_size("/proc/self/cgroup"), 0u);
    const std::optional<std::string> text = whole_file("/proc/self/cgroup");
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(':'), std::string::npos) << *text;
}
} // namespace
} // namespace facefinder
