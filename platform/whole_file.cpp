/*
 * Reads a file chunk by chunk until read reports its end, closing the descriptor on success and
 * failure alike.
 */
#include "platform/whole_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace facefinder
{
std::optional<std::string> whole_file(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    std::string text;
    char chunk[1 << 16];
    for (;;)
    {
        const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        // A signal that interrupted the read is no failure; the same read is asked again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            ::close(descriptor);
            // Bytes read before the error are dropped, so a caller never takes part of a file for
            // the whole.
            if (got < 0)
                return std::nullopt;
            return text;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
}
} // namespace facefinder
