#pragma once
// A run's journal: the file in which every photograph finished is recorded as the run goes, so
// that a run interrupted (Ctrl-C, a crash, a power cut) can be resumed without searching again
// what it had done. Lines as journal_record.h writes them.
//
// Durability: each record is written whole with one write() as it comes (a process killed loses
// nothing written), and the file is flushed to the disk (fdatasync) every records_per_sync records
// or sync_interval, so a power cut loses at most that last batch. A record cut short by a power
// cut is found at the next open, dropped and cut off the file.
//
// Memory: an index of 16 bytes per photograph recorded (a hash of its path and the record's place
// in the file); records are read back from the file when asked for.
//
// One run at a time: a run holds its journal while it has it open, and a second run (in this
// process or another) is refused it.
//
// THREAD SAFETY: one thread at a time.

#include "batch/journal_record.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace facefinder
{
// The journal cannot be used: what() names the file and why.
class journal_error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The journal was written by a run with other settings; `recorded` are those.
class journal_settings_differ : public journal_error
{
public:
    journal_settings_differ(const std::string& what, run_settings recorded)
        : journal_error(what), recorded(std::move(recorded))
    {
    }
    run_settings recorded;
};

class run_journal
{
public:
    static constexpr std::size_t records_per_sync = 256;
    static constexpr std::chrono::seconds sync_interval{1};

    // Opens the journal `file` and holds it (an exclusive flock, released when it is closed) for
    // the run. An existing journal is read: its records are checked and indexed, and a last
    // record cut short (or damaged) is dropped and cut off the file. A file that does not exist
    // (or holds only a first line cut short) is started with `settings`. A journal the process
    // may not write is read all the same: writing it (append, or a record to cut off) then
    // throws.
    //   throws: journal_settings_differ when the journal was written with other settings;
    //           journal_error when the file cannot be read or written, is not a regular file, is
    //           held by another run ("FILE: in use by another run ..."), is not a journal, or is
    //           damaged before its last record ("FILE: line N: reason").
    run_journal(const std::string& file, const run_settings& settings);

    // Flushes what was appended to the disk (a failure then is not reported: call sync() first).
    ~run_journal();

    run_journal(const run_journal&) = delete;
    run_journal& operator=(const run_journal&) = delete;

    // Whether a last record cut short (or damaged) was dropped when the journal was opened.
    bool dropped_torn_record() const { return torn_record_dropped; }

    // Why the last record dropped was taken as damaged (a whole line, but not a record: "\"width\"
    // is out of range", say); "" when it was cut short, or none was dropped.
    const std::string& dropped_record_damage() const { return damage_of_dropped_record; }

    // Photographs recorded in the journal when it was opened.
    std::size_t recorded_photographs() const { return index.size(); }

    // The outcome last recorded for `path`, when it stands: `stamp_now` (the file's stamp_of) is
    // the one recorded and stands_on_resume(outcome). nullopt otherwise.
    //   throws: journal_error when the record cannot be read back.
    std::optional<photo_outcome> recorded(const std::string& path,
                                          const std::optional<file_stamp>& stamp_now) const;

    // Records a photograph's outcome.
    //   throws: journal_error when the file cannot be written.
    void append(const journal_entry& entry);

    // Records a line that journal_line wrote (on a worker of a distributed run, say).
    //   throws: json_error when it is not such a line; journal_error as append.
    void append_line(const std::string& line);

    // Flushes every record appended to the disk now.
    //   throws: journal_error.
    void sync();

    // Flushes the records appended to the disk when sync_interval has passed since the last flush
    // (append() does so itself); a run calls it while it waits for its searches, so that no record
    // waits much longer than that for the disk, however long the next search takes.
    //   throws: journal_error.
    void sync_if_due();

private:
    void read_existing(const run_settings& settings);
    void start(const run_settings& settings);
    void write_all(const std::string& bytes);
    void cut_to(std::uint64_t size);
    std::string line_at(std::uint64_t offset) const;

    const std::string file;
    int descriptor = -1;
    std::string read_only_reason; // why the file could not be opened for writing; "" when it was
    std::vector<std::pair<std::uint64_t, std::uint64_t>> index; // path hash, record offset; sorted
    bool torn_record_dropped = false;
    std::string damage_of_dropped_record;
    std::size_t unsynced_records = 0;
    std::chrono::steady_clock::time_point last_sync;
};
} // namespace facefinder
