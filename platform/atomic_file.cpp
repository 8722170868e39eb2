#include "platform/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string folder_of(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

[[noreturn]] void fail(const std::string& path, int error)
{
    throw std::runtime_error("Cannot write " + path + ": " + std::strerror(error));
}

// Writes all of `text` to the file at `temp`.
//   returns: 0, or the errno of the failure.
int write_all(const std::string& temp, const std::string& text)
{
    const int fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        return errno;
    const char* data = text.data();
    size_t left = text.size();
    int error = 0;
    while (left > 0 && error == 0)
    {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
        {
            data += n;
            left -= static_cast<size_t>(n);
        }
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

// Gives the finished temporary file the permissions of a new ordinary document and puts its
// content on disk.
//   returns: 0, or the errno of the failure.
int settle(const std::string& temp)
{
    const int fd = ::open(temp.c_str(), O_RDONLY);
    if (fd < 0)
        return errno;
    // mkstemp creates 0600; a dataset file or a picture is an ordinary document.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    int error = fsync(fd) != 0 ? errno : 0;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}
} // namespace

void write_file_atomically(const std::string& path, const std::function<void(const std::string&)>& write_to)
{
    std::string temp = folder_of(path) + "/.facefinder-XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0)
        fail(path, errno);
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
    int error = settle(temp);
    if (error == 0 && std::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0)
    {
        ::unlink(temp.c_str());
        fail(path, error);
    }
}

void write_file_atomically(const std::string& path, const std::string& text)
{
    write_file_atomically(path,
                          [&](const std::string& temp)
                          {
                              if (const int error = write_all(temp, text))
                                  fail(path, error);
                          });
}
