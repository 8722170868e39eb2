#include "platform/file_saving.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace facefinder;

namespace fs = std::filesystem;

// write(2) for this test program: the system's, except for as many calls (on descriptors other
// than the standard three) as a test asks to be interrupted by a signal or to take nothing, which
// no file system does on demand. The saving code's calls of write come here.
std::atomic<int> interrupted_writes{0};
std::atomic<int> writes_taking_nothing{0};

extern "C" ssize_t write(int fd, const void* data, size_t count)
{
    if (fd > STDERR_FILENO && interrupted_writes > 0)
    {
        --interrupted_writes;
        errno = EINTR;
        return -1;
    }
    if (fd > STDERR_FILENO && count > 0 && writes_taking_nothing > 0)
    {
        --writes_taking_nothing;
        return 0;
    }
    return ::syscall(SYS_write, fd, data, count);
}

namespace
{
// The tests run as root in CI, where no permission stops anything: the cases about permissions
// run their save in a child process that has become this ordinary user.
constexpr uid_t ordinary_uid = 65534; // nobody
constexpr gid_t ordinary_gid = 65534; // nogroup

bool is_root()
{
    return ::geteuid() == 0;
}
// The test files are given to this user, so that the owner bits of their modes are the ones that
// decide what a save may do.
uid_t saver_uid()
{
    return is_root() ? ordinary_uid : ::geteuid();
}
gid_t saver_gid()
{
    return is_root() ? ordinary_gid : ::getegid();
}

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The status starts zeroed, so a failed ::stat gives mode 0 rather than leftover memory. The word
// `struct` is needed because a function of the same name hides the type.
struct stat status_of(const fs::path& path)
{
    struct stat status
    {
    };
    ::stat(path.c_str(), &status);
    return status;
}

// Runs `action` in a child process as the ordinary user (as this user when not root), with at
// most `file_size_bytes` writable per file when that is not 0.
//   returns: "" when the action returned, otherwise the text of what it threw.
std::string as_ordinary_user(const std::function<void()>& action, rlim_t file_size_bytes = 0)
{
    // The child writes its outcome to channel[1] and the parent reads it from channel[0].
    int channel[2];
    if (::pipe(channel) != 0)
        return "no pipe";
    // Giving up root and lowering a hard limit cannot be undone by an ordinary user, so both
    // happen in a child process and the test process keeps its rights.
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(channel[0]);
        // The order matters: after setuid the process is no longer allowed to change its groups,
        // so these are dropped first. If any step fails, the child stops rather than run the
        // action with root's rights.
        if (is_root() &&
            (::setgroups(0, nullptr) != 0 || ::setgid(ordinary_gid) != 0 || ::setuid(ordinary_uid) != 0))
            ::_exit(3);
        if (file_size_bytes > 0)
        {
            // Ignoring the signal turns a write past the limit into an EFBIG error that the saving
            // code can report, instead of the death of the child.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{file_size_bytes, file_size_bytes};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::string outcome;
        try
        {
            action();
        }
        catch (const std::exception& e)
        {
            outcome = e.what();
            // An empty outcome stands for success, so an exception with an empty text needs words
            // of its own.
            if (outcome.empty())
                outcome = "an exception without text";
        }
        // The child leaves by _exit, which skips the exit handlers and the flushing of stdio
        // buffers copied from the test process. Exit code 4 marks an outcome that was not sent
        // whole.
        const ssize_t written = ::write(channel[1], outcome.data(), outcome.size());
        ::_exit(written == static_cast<ssize_t>(outcome.size()) ? 0 : 4);
    }
    ::close(channel[1]);
    // The parent has closed its own copy of the writing end by now. With that copy open, read
    // would never return 0 and the loop would wait for ever.
    std::string outcome;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        outcome.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    // Waiting comes after reading to the end: a child with more text than the pipe holds would
    // block in its write while the parent waited for it to exit.
    int status = 0;
    ::waitpid(child, &status, 0);
    // Catches a child that was killed or left with code 3 or 4, so that an empty text is not taken
    // for success. The number shown is the raw wait status: on Linux, exit code 3 appears as 768.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child process failed (status " + std::to_string(status) + ")";
    return outcome;
}

class file_saving : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "file_saving_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // mkdtemp creates the folder for its caller alone, with mode 0700. When that is root, the
        // ordinary user could not even enter it without this step.
        give_to_saver(folder, 0755);
        target = folder / "faces.xml";
        write(target, "old content\n");
        give_to_saver(target, 0644);
    }
    void TearDown() override
    {
        // Some tests take away write permission on the folder, and without it an ordinary user
        // cannot delete the entries inside.
        fs::permissions(folder, fs::perms::owner_all);
        fs::remove_all(folder);
    }

    // Makes `path` belong to the user the saves run as, with `mode`.
    static void give_to_saver(const fs::path& path, mode_t mode)
    {
        // A failed ASSERT returns from this helper alone, so the calling test carries on with the
        // failure recorded.
        ASSERT_EQ(::chown(path.c_str(), saver_uid(), saver_gid()), 0);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }

    std::size_t entries() const
    {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    // Returns an empty string when the save succeeded, otherwise the text of the exception.
    std::string save_as_user(const fs::path& path, const std::string& text, rlim_t file_size_bytes = 0) const
    {
        return as_ordinary_user([&] { save_file(path.string(), text); }, file_size_bytes);
    }

    fs::path folder;
    fs::path target;
};
} // namespace

TEST_F(file_saving, replaces_the_whole_content)
{
    // Far longer than the old content, and saved directly in the test process, since no permission
    // is in question.
    const std::string text(100000, 'x');
    save_file(target.string(), text);
    EXPECT_EQ(read_all(target), text);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(file_saving, a_failed_write_leaves_the_old_file_and_no_temporary)
{
    const std::string outcome = save_as_user(target, std::string(64 * 1024, 'x'), 4096);
    EXPECT_NE(outcome.find("Cannot write " + target.string() + ": "), std::string::npos) << outcome;
    EXPECT_EQ(read_all(target), "old content\n");
    EXPECT_EQ(entries(), 1u);
}

// A write interrupted by a signal is asked again; a write that takes nothing is an error, not a
// reason to ask again for ever (the code before asked 1000 times here, and then saved).
TEST_F(file_saving, interrupted_writes_are_asked_again_and_a_write_that_takes_nothing_fails)
{
    interrupted_writes = 3;
    save_file(target.string(), "new content\n");
    EXPECT_EQ(interrupted_writes, 0);
    EXPECT_EQ(read_all(target), "new content\n");

    writes_taking_nothing = 1000;
    try
    {
        save_file(target.string(), "newer content\n");
        ADD_FAILURE() << "saved after " << 1000 - writes_taking_nothing << " writes took nothing";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()), "Cannot write " + target.string() +
                                             ": the system took none of the bytes, without giving a reason");
    }
    EXPECT_EQ(writes_taking_nothing, 999);
    writes_taking_nothing = 0;
    EXPECT_EQ(read_all(target), "new content\n");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(file_saving, files_that_cannot_be_saved_are_refused_and_left_alone)
{
    // This folder is itself an entry, which is why two entries are expected at the end: it and the
    // old file.
    fs::create_directory(folder / "a folder");
    const fs::path missing = folder / "no such folder" / "faces.xml";
    struct case_t
    {
        const char* what;
        fs::path path;
        const char* reason;
    };
    const case_t cases[] = {
        {"a missing folder", missing, "No such file or directory"},
        {"a folder", folder / "a folder", "Is a directory"},
    };
    for (const case_t& c : cases)
    {
        const std::string outcome = as_ordinary_user([&] { save_file(c.path.string(), "text"); });
        EXPECT_EQ(outcome, "Cannot write " + c.path.string() + ": " + c.reason) << c.what;
    }
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(entries(), 2u);
}

TEST_F(file_saving, a_read_only_file_is_refused_untouched)
{
    give_to_saver(target, 0444);
    // Replacing a file by a rename needs write permission on the folder alone, which the user has
    // here. The refusal therefore depends on the permissions of the file itself being respected.
    EXPECT_EQ(save_as_user(target, "new"), "Cannot write " + target.string() + ": Permission denied");
    EXPECT_EQ(read_all(target), "old content\n");
    EXPECT_EQ(status_of(target).st_mode & 07777, 0444u);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(file_saving, the_files_permissions_are_kept)
{
    // The modes include group write, which a common umask of 022 would strip from a newly created
    // file: 0664 would come out as 0644.
    for (const mode_t mode : {0640u, 0600u, 0664u, 0755u})
    {
        give_to_saver(target, mode);
        EXPECT_EQ(save_as_user(target, "new"), "") << std::oct << mode;
        EXPECT_EQ(read_all(target), "new");
        EXPECT_EQ(status_of(target).st_mode & 07777, mode) << std::oct << mode;
    }
}

TEST_F(file_saving, a_new_file_gets_the_permissions_of_a_new_document)
{
    const fs::path fresh = folder / "fresh.xml";
    // The umask belongs to the whole process, so it is fixed for this one save and then put back.
    // With 022, the usual 0666 for new files becomes 0644.
    const mode_t mask = ::umask(022);
    save_file(fresh.string(), "new");
    ::umask(mask);
    EXPECT_EQ(status_of(fresh).st_mode & 07777, 0644u);
}

TEST_F(file_saving, root_keeps_the_files_owner)
{
    if (!is_root())
        GTEST_SKIP() << "only a privileged process may keep another user's ownership";
    // The file belongs to the ordinary user while the save runs as root. A replacement file
    // created by root would belong to root unless the owner is carried over.
    give_to_saver(target, 0600);
    save_file(target.string(), "new");
    EXPECT_EQ(status_of(target).st_uid, ordinary_uid);
    EXPECT_EQ(status_of(target).st_gid, ordinary_gid);
    EXPECT_EQ(status_of(target).st_mode & 07777, 0600u);
}

TEST_F(file_saving, a_writable_file_in_a_closed_folder_is_written_in_place)
{
    give_to_saver(target, 0664);
    // With mode 0555 the user can neither create a file in the folder nor rename one into it,
    // which leaves writing into the existing file.
    give_to_saver(folder, 0555);
    const std::string text(50000, 'y');
    EXPECT_EQ(save_as_user(target, text), "");
    EXPECT_EQ(read_all(target), text);
    // Writing in place does not shorten a file by itself: without a cut to the new length, 49995
    // old bytes would follow "short".
    EXPECT_EQ(save_as_user(target, "short"), "") << "a shorter content after a longer one";
    EXPECT_EQ(read_all(target), "short");
    EXPECT_EQ(status_of(target).st_mode & 07777, 0664u);

    // The space is reserved before the old content is touched: a full disk leaves it whole.
    const std::string outcome = save_as_user(target, std::string(64 * 1024, 'z'), 4096);
    // The new content needs 65536 bytes and the limit is 4096, so the save has to fail before the
    // five bytes of "short" are lost.
    EXPECT_NE(outcome.find("Cannot write " + target.string() + ": "), std::string::npos) << outcome;
    EXPECT_EQ(read_all(target), "short");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(file_saving, a_symbolic_link_leads_to_the_file_that_is_saved)
{
    fs::create_directory(folder / "real");
    // The links lead here, so this is the folder in which the user must be able to create and
    // rename files.
    give_to_saver(folder / "real", 0755);
    const fs::path real = folder / "real" / "faces.xml";
    write(real, "old");
    give_to_saver(real, 0640);
    // A relative link target is resolved from the folder that holds the link, not from the working
    // directory. The next link points to this one, which makes a chain of two.
    fs::create_symlink("real/faces.xml", folder / "link.xml");
    fs::create_symlink("link.xml", folder / "link to link.xml");
    // The file this link names does not exist yet, and saving through the link has to create it.
    fs::create_symlink("real/not yet.xml", folder / "dangling.xml");

    EXPECT_EQ(save_as_user(folder / "link to link.xml", "new"), "");
    EXPECT_EQ(save_as_user(folder / "dangling.xml", "created"), "");

    // A rename onto the link's own name would replace the link with a plain file, and these checks
    // would notice it.
    EXPECT_TRUE(fs::is_symlink(folder / "link.xml"));
    EXPECT_TRUE(fs::is_symlink(folder / "link to link.xml"));
    EXPECT_TRUE(fs::is_symlink(folder / "dangling.xml"));
    EXPECT_EQ(read_all(real), "new");
    EXPECT_EQ(status_of(real).st_mode & 07777, 0640u);
    EXPECT_EQ(read_all(folder / "real" / "not yet.xml"), "created");
}

// The way chosen for hard links (docs/saving.md): the saved name gets the new content by a
// rename, so a second name of the same file keeps the old one.
TEST_F(file_saving, a_hard_link_keeps_the_old_content)
{
    // Both names now lead to the same file. Had the save written in place, the second name would
    // show the new content as well.
    fs::create_hard_link(target, folder / "second name.xml");
    save_file(target.string(), "new");
    EXPECT_EQ(read_all(target), "new");
    EXPECT_EQ(read_all(folder / "second name.xml"), "old content\n");
}

TEST_F(file_saving, content_written_by_name)
{
    // In this form save_file is given a function instead of the content. It calls the function
    // with a path, and the function writes the file there.
    const auto writer = [](const std::string& path) { write(path, "by name"); };
    save_file(target.string(), writer);
    EXPECT_EQ(read_all(target), "by name");

    // Into a closed folder, through a file of the system's temporary folder.
    give_to_saver(target, 0644);
    // The file stays writable, so the save can still succeed although nothing can be created
    // beside it.
    give_to_saver(folder, 0555);
    const auto other_writer = [](const std::string& path) { write(path, "in place"); };
    EXPECT_EQ(as_ordinary_user([&] { save_file(target.string(), other_writer); }), "");
    EXPECT_EQ(read_all(target), "in place");

    // The writer's own exception must come through with its text unchanged, without the "Cannot
    // write" prefix of the other failures, and the old content must survive.
    const auto failing = [](const std::string&) { throw std::logic_error("the encoder failed"); };
    EXPECT_EQ(as_ordinary_user([&] { save_file(target.string(), failing); }), "the encoder failed");
    EXPECT_EQ(read_all(target), "in place");
    EXPECT_EQ(entries(), 1u);
}
