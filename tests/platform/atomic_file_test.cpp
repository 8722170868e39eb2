/*
 * Checks that write_file_atomically either replaces a file's whole content or leaves the old file
 * as it was. Every test starts with a new folder holding one file with known content, and
 * afterwards looks at both the content and the number of entries, since a leftover temporary file
 * would raise that number. A failing write is provoked by limiting the file size for a short
 * scope.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace
{
// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error.
std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class atomic_file : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and
        // `pattern` then holds the real path.
        std::string pattern = (fs::temp_directory_path() / "atomic_file_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        target = folder / "faces.xml";
        std::ofstream(target) << "old content\n";
    }
    void TearDown() override { fs::remove_all(folder); }

    std::size_t entries() const
    {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    fs::path folder;
    fs::path target;
};

// Limits the size of files this process may write, as a full disk would, for one scope.
class file_size_limit
{
public:
    explicit file_size_limit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends the process. When it is ignored, the write past the limit fails
        // with EFBIG instead.
        previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        // Lowers just the soft limit, because an ordinary process may raise that again up to the
        // hard limit when the scope ends.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~file_size_limit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous_handler);
    }

private:
    rlimit saved{};
    void (*previous_handler)(int) = nullptr;
};
} // namespace

TEST_F(atomic_file, replaces_the_whole_content)
{
    const std::string text(100000, 'x');
    write_file_atomically(target.string(), text);
    EXPECT_EQ(read_all(target), text);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(atomic_file, a_failed_write_leaves_the_old_file_and_no_temporary)
{
    const std::string text(64 * 1024, 'x');
    try
    {
        // The text is 65536 bytes and the limit 4096. The limit lives in the try block, so it is
        // lifted before the handler runs.
        file_size_limit limit(4096);
        write_file_atomically(target.string(), text);
        FAIL() << "a write past the file size limit succeeded";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_all(target), "old content\n");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(atomic_file, a_missing_folder_is_reported_and_nothing_is_created)
{
    const fs::path missing = folder / "no such folder" / "faces.xml";
    EXPECT_THROW(write_file_atomically(missing.string(), "text"), std::runtime_error);
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(entries(), 1u);
}
