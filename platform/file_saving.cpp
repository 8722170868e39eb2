#include "platform/file_saving.h"

#include "platform/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace facefinder
{
namespace
{
// As the kernel's own limit on links followed while resolving one path.
constexpr int max_link_hops = 40;

[[noreturn]] void fail(const std::string& path, const std::string& reason)
{
    throw std::runtime_error("Cannot write " + path + ": " + reason);
}

// What write_all gives for a write that took none of the bytes and named no error (the system's
// own error numbers are positive).
constexpr int wrote_nothing = -1;

[[noreturn]] void fail(const std::string& path, int error)
{
    fail(path, error == wrote_nothing ? "the system took none of the bytes, without giving a reason"
                                      : std::strerror(error));
}

std::string folder_of(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file `path` leads to once its symbolic links are followed (the destination of a dangling
// link included: saving creates it).
std::string followed_links(const std::string& path)
{
    std::string current = path;
    for (int hop = 0; hop < max_link_hops; ++hop)
    {
        struct stat status
        {
        };
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return current;
        std::string destination(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), destination.data(), destination.size());
        if (length < 0)
            fail(path, errno);
        destination.resize(static_cast<std::size_t>(length));
        current = destination.front() == '/' ? destination : folder_of(current) + "/" + destination;
    }
    fail(path, ELOOP);
}

// Writes all of `text` at the current offset of `fd`, asking again after a signal interrupts a
// write.
//   returns: 0, the errno of the failure, or wrote_nothing (asked again, such a write would be
//            asked for ever).
int write_all(int fd, const std::string& text)
{
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0)
    {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return wrote_nothing;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Gives the finished new file the target's owner, group and permissions (those of a new
// ordinary document when there is no target) and puts its content on disk.
//   returns: 0, or the errno of the failure.
int settle(const std::string& temp, const struct stat* target)
{
    const int fd = ::open(temp.c_str(), O_RDONLY);
    if (fd < 0)
        return errno;
    mode_t mode = 0;
    if (target)
    {
        // Owner and group first: changing them clears set-id bits. Only a privileged process may
        // give a file away; an ordinary one may still keep the group when it belongs to it. A file
        // that ends up the saver's own is what any editor leaves too, so neither is an error.
        if (::fchown(fd, target->st_uid, target->st_gid) != 0)
            (void)::fchown(fd, static_cast<uid_t>(-1), target->st_gid);
        mode = target->st_mode & 07777;
    }
    else
    {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    int error = ::fchmod(fd, mode) != 0 ? errno : 0;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

// Makes the rename itself durable; a folder that cannot be synced is no reason to fail a save
// that has already happened.
void sync_folder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0)
    {
        (void)::fsync(fd);
        ::close(fd);
    }
}

void write_in_place(const std::string& shown, const std::string& target, const std::string& text)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY);
    if (fd < 0)
        fail(shown, errno);
    // Reserving the space first turns a full disk into an error before the old content is touched.
    // File systems without reservation say so, and are written without it.
    int error = text.empty() ? 0 : ::posix_fallocate(fd, 0, static_cast<off_t>(text.size()));
    if (error == EOPNOTSUPP || error == EINVAL)
        error = 0;
    if (error == 0)
        error = write_all(fd, text);
    if (error == 0 && ::ftruncate(fd, static_cast<off_t>(text.size())) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        fail(shown, error);
}

// The content `write_to` makes, through a file in the system's temporary folder.
std::string content_of(const std::string& shown, const std::function<void(const std::string&)>& write_to)
{
    const char* folder = std::getenv("TMPDIR");
    std::string temp = std::string(folder && *folder ? folder : "/tmp") + "/facefinder-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        fail(shown, errno);
    ::close(fd);
    try
    {
        write_to(temp);
        std::optional<std::string> content = whole_file(temp);
        ::unlink(temp.c_str());
        if (!content)
            throw std::runtime_error("Cannot read back " + temp);
        return *content;
    }
    catch (...)
    {
        ::unlink(temp.c_str());
        throw;
    }
}

void save(const std::string& path, const std::function<void(const std::string&)>& write_to,
          const std::string* text)
{
    const std::string target = followed_links(path);
    struct stat status
    {
    };
    const bool exists = ::stat(target.c_str(), &status) == 0;
    if (exists)
    {
        if (!S_ISREG(status.st_mode))
            fail(path, S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not an ordinary file");
        const int probe = ::open(target.c_str(), O_WRONLY | O_NOCTTY);
        if (probe < 0)
            fail(path, errno);
        ::close(probe);
    }

    std::string temp = folder_of(target) + "/.facefinder-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
    {
        const int error = errno;
        if (!exists)
            fail(path, error);
        write_in_place(path, target, text ? *text : content_of(path, write_to));
        return;
    }
    ::close(fd);
    try
    {
        write_to(temp);
    }
    catch (...)
    {
        ::unlink(temp.c_str());
        throw;
    }
    int error = settle(temp, exists ? &status : nullptr);
    if (error == 0 && std::rename(temp.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0)
    {
        ::unlink(temp.c_str());
        fail(path, error);
    }
    sync_folder(folder_of(target));
}
} // namespace

void save_file(const std::string& path, const std::function<void(const std::string&)>& write_to)
{
    save(path, write_to, nullptr);
}

void save_file(const std::string& path, const std::string& text)
{
    const auto write_text = [&](const std::string& temp)
    {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC);
        int error = fd < 0 ? errno : write_all(fd, text);
        if (fd >= 0 && ::close(fd) != 0 && error == 0)
            error = errno;
        if (error != 0)
            fail(path, error);
    };
    save(path, write_text, &text);
}

growing_file::growing_file(const std::string& path, const std::string& text) : path(path)
{
    save_file(path, text);
    descriptor = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        fail(path, errno);
    length = text.size();
}

growing_file::~growing_file()
{
    ::close(descriptor);
}

void growing_file::replace_end(std::uint64_t offset, const std::string& text)
{
    const std::uint64_t end = offset + text.size();
    // Until the write is done, the file may reach as far as the longer of the two.
    length = std::max(length, end);
    int error =
        ::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : write_all(descriptor, text);
    if (error == 0 && end < length && ::ftruncate(descriptor, static_cast<off_t>(end)) != 0)
        error = errno;
    if (error != 0)
        fail(path, error);
    length = end;
}

void growing_file::sync()
{
    if (::fdatasync(descriptor) != 0)
        fail(path, errno);
}
} // namespace facefinder
