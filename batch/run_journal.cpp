#include "batch/run_journal.h"

#include "batch/json_value.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace facefinder
{
namespace
{
constexpr std::size_t read_chunk_bytes = 1 << 20;
// The start of every journal's first line; a file that starts otherwise is not a journal.
constexpr std::string_view header_start = "{\"journal\":\"facefinder run\"";

// The hash lives in the index in memory and is not written to the journal, so it may differ
// between builds. Two paths may share one; recorded() settles that by comparing the paths
// themselves.
std::uint64_t path_hash(std::string_view path)
{
    return std::hash<std::string_view>()(path);
}

std::string system_reason()
{
    return std::strerror(errno);
}

// Whether a first line cut short could be the start of a journal: a journal killed while it was
// being started. Zero bytes are what some file systems leave of a write a power cut stopped, but
// only as many as that one write could have left: a longer file of zeros (space set aside for
// something else) is not taken for a journal and overwritten.
bool is_torn_header(std::string_view bytes)
{
    constexpr std::size_t longest_header_write = 4096 + PATH_MAX; // the settings and a --draw folder
    // True for no bytes at all too, which is how a file just created by open() is accepted.
    if (std::all_of(bytes.begin(), bytes.end(), [](char byte) { return byte == '\0'; }))
        return bytes.size() <= longest_header_write;
    // Compares over the shorter length: the 6 bytes {"jour need to match just the first 6 of
    // header_start, while a longer text must match all of it.
    return header_start.substr(0, std::min(bytes.size(), header_start.size())) ==
           bytes.substr(0, std::min(bytes.size(), header_start.size()));
}

void sync_folder_of(const std::string& file)
{
    // A bare file name has an empty parent path, which stands for the current folder.
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0)
    {
        ::fsync(descriptor); // best effort: the record of the file's name; its data is synced apart
        ::close(descriptor);
    }
}
} // namespace

run_journal::run_journal(const std::string& file, const run_settings& settings)
    : file(file), last_sync(std::chrono::steady_clock::now())
{
    descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (descriptor < 0 && (errno == EACCES || errno == EROFS))
    {
        // A journal that cannot be written can still be read: a run it holds whole writes nothing.
        read_only_reason = system_reason();
        descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (descriptor < 0)
        throw journal_error(file + ": " + system_reason());
    try
    {
        struct stat status;
        if (::fstat(descriptor, &status) != 0)
            throw journal_error(file + ": " + system_reason());
        if (!S_ISREG(status.st_mode))
            throw journal_error(file + ": not a regular file");
        // Held until the journal is closed (by the system, when the process ends however it ends).
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0)
            throw journal_error(file + ": " +
                                (errno == EWOULDBLOCK
                                     ? "in use by another run (one journal serves one run at a time)"
                                     : system_reason()));
        read_existing(settings);
    }
    catch (...)
    {
        ::close(descriptor);
        throw;
    }
}

run_journal::~run_journal()
{
    if (unsynced_records > 0)
        ::fdatasync(descriptor);
    ::close(descriptor);
}

void run_journal::read_existing(const run_settings& settings)
{
    std::string pending; // bytes of a line not yet ended
    std::uint64_t offset = 0, good_end = 0;
    std::size_t line_number = 0;
    std::string last_error;
    std::uint64_t failed_line_offset = 0;
    bool failed_line = false;
    std::vector<char> chunk(read_chunk_bytes);
    for (;;)
    {
        const ssize_t got = ::read(descriptor, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw journal_error(file + ": " + system_reason());
        if (got == 0)
            break;
        pending.append(chunk.data(), static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
        {
            const std::string_view line(pending.data() + start, end - start);
            ++line_number;
            if (failed_line) // a bad line with lines after it is damage, not a cut
                throw journal_error(file + ": line " + std::to_string(line_number - 1) + ": " + last_error);
            try
            {
                if (line_number == 1)
                {
                    const run_settings recorded = read_journal_header(line);
                    if (!(recorded == settings))
                        throw journal_settings_differ(file + ": written by a run with other settings",
                                                      recorded);
                }
                else
                    index.emplace_back(path_hash(read_journal_line(line).path), offset);
                good_end = offset + line.size() + 1;
            }
            catch (const json_error& e)
            {
                if (line_number == 1)
                    throw journal_error(file + ": not a journal of face searches (" + e.what() + ")");
                failed_line = true;
                failed_line_offset = offset;
                last_error = e.what();
            }
            offset += line.size() + 1;
        }
        pending.erase(0, start);
    }
    const bool torn = failed_line || !pending.empty();
    if (line_number == 0 && !is_torn_header(pending))
        throw journal_error(file + ": not a journal of face searches");
    if (line_number == 0)
    {
        if (!pending.empty())
            cut_to(0);
        start(settings);
        return;
    }
    if (torn)
    {
        torn_record_dropped = true;
        if (failed_line)
            damage_of_dropped_record = last_error;
        cut_to(failed_line ? failed_line_offset : good_end);
    }
    std::sort(index.begin(), index.end());
}

void run_journal::cut_to(std::uint64_t size)
{
    if (!read_only_reason.empty())
        return; // nothing can follow the bytes dropped: a journal that may not be written gets no record
    if (::ftruncate(descriptor, static_cast<off_t>(size)) != 0 || ::fdatasync(descriptor) != 0)
        throw journal_error(file + ": " + system_reason());
}

void run_journal::start(const run_settings& settings)
{
    write_all(journal_header_line(settings));
    if (::fdatasync(descriptor) != 0)
        throw journal_error(file + ": " + system_reason());
    // Flushing the file does not by itself make its name in the folder durable, so a new journal's
    // folder is flushed too.
    sync_folder_of(file);
}

void run_journal::write_all(const std::string& bytes)
{
    if (!read_only_reason.empty())
        throw journal_error(file + ": " + read_only_reason);
    // One write() for the whole record: with O_APPEND it lands whole at the end.
    std::size_t written = 0;
    while (written < bytes.size())
    {
        const ssize_t done = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            throw journal_error(file + ": " + system_reason());
        written += static_cast<std::size_t>(done);
    }
}

std::string run_journal::line_at(std::uint64_t offset) const
{
    // A guess that doubles when the line is longer: a 5000-byte record fills the first read
    // without a newline and is read again from the same offset with 8192 bytes.
    constexpr std::size_t first_read_bytes = 4096;
    std::string line;
    for (std::size_t want = first_read_bytes;; want *= 2)
    {
        line.resize(want);
        const ssize_t got = ::pread(descriptor, line.data(), want, static_cast<off_t>(offset));
        if (got < 0)
            throw journal_error(file + ": " + system_reason());
        line.resize(static_cast<std::size_t>(got));
        const std::size_t end = line.find('\n');
        if (end != std::string::npos)
            return line.substr(0, end);
        // Fewer bytes than asked for and no newline means the file now ends inside a record that
        // was whole when indexed.
        if (static_cast<std::size_t>(got) < want)
            throw journal_error(file + ": a record has changed since the journal was opened");
    }
}

std::optional<photo_outcome> run_journal::recorded(const std::string& path,
                                                   const std::optional<file_stamp>& stamp_now) const
{
    const std::uint64_t hash = path_hash(path);
    const auto first = std::lower_bound(index.begin(), index.end(), std::make_pair(hash, std::uint64_t{0}));
    auto last = first;
    while (last != index.end() && last->first == hash)
        ++last;
    for (auto it = last; it != first;) // the last record of a path is the one that holds
    {
        --it;
        journal_entry entry;
        try
        {
            entry = read_journal_line(line_at(it->second));
        }
        catch (const json_error& e)
        {
            throw journal_error(file + ": a record has changed since the journal was opened (" + e.what() +
                                ")");
        }
        if (entry.path != path)
            continue;
        if (entry.stamp && entry.stamp == stamp_now && stands_on_resume(entry.outcome))
            return std::move(entry.outcome);
        return std::nullopt;
    }
    return std::nullopt;
}

void run_journal::append(const journal_entry& entry)
{
    write_all(journal_line(entry));
    ++unsynced_records;
    if (unsynced_records >= records_per_sync)
        sync();
    else
        sync_if_due();
}

void run_journal::sync_if_due()
{
    // After a quiet spell longer than sync_interval, the next record appended is flushed at once,
    // not held for a batch.
    if (unsynced_records > 0 && std::chrono::steady_clock::now() - last_sync >= sync_interval)
        sync();
}

void run_journal::append_line(const std::string& line)
{
    // Parsed before anything is written, so a malformed line throws and leaves the file untouched.
    append(read_journal_line(line));
}

void run_journal::sync()
{
    // The interval restarts even when there is nothing to flush.
    last_sync = std::chrono::steady_clock::now();
    if (unsynced_records == 0)
        return;
    unsynced_records = 0;
    if (::fdatasync(descriptor) != 0)
        throw journal_error(file + ": " + system_reason());
}
} // namespace facefinder
