#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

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
}  // namespace

void write_file_atomically(const std::string& path, const std::string& text)
{
    std::string temp = folder_of(path) + "/.facefinder-XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0)
        fail(path, errno);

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
    // mkstemp creates 0600; a dataset file is an ordinary document.
    if (error == 0)
    {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0)
    {
        ::unlink(temp.c_str());
        fail(path, error);
    }
}
