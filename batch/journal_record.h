#pragma once
// The lines of a run's journal, one JSON object each (docs/journal-format.md documents them for other
// programs):
//   first  {"journal":"facefinder run","version":1,"small":B,"very_small":B,"min_size":N,
//           "min_confidence":X,"draw":"DIR",["copies":"TEXT",]"detectors":"HEX"}: the settings the results
//           depend on
//   then   {"path":"P","size":N,"modified_ns":N, "searched":B, "faces":[{"left":L,"top":T,
//           "width":W,"height":H,"confidence":C,"detector":"D"},...], and when they apply
//           "frames":N, "failure":"unreadable|too_large|out_of_memory|picture_failed",
//           "detail":"...", "step":"reading|searching|drawing", "refusal":{...}}: one photograph
//           and its outcome, "size" and "modified_ns" null when the file could not be looked at.
//
// THREAD SAFETY: plain functions over values.

#include "batch/photo_search.h"
#include "engine/detector_bank.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace facefinder
{
// What says that a photograph file is the one searched before: its size and modification time.
struct file_stamp
{
    std::int64_t size = 0;
    std::int64_t modified_ns = 0; // since the epoch
    bool operator==(const file_stamp& other) const
    {
        return size == other.size && modified_ns == other.modified_ns;
    }
};

// The stamp of the file `path` (links followed); nullopt when it cannot be looked at.
std::optional<file_stamp> stamp_of(const std::string& path);

// The settings a run's outcomes depend on; a journal is only resumed by a run with the same.
struct run_settings
{
    search_scales scales;
    long min_size = 0;
    double min_confidence = 0;
    std::string draw_dir;  // where pictures are drawn; "" for none
    std::string copies;    // copy_settings_text of the copies made; "" for none (and left out of the header)
    std::string detectors; // detector_fingerprint of the bank
};
bool operator==(const run_settings& a, const run_settings& b);

// A fingerprint of every detector a bank searches with (the built-in frontal detector included,
// so a different dlib counts too): 16 hex digits.
std::string detector_fingerprint(const detector_bank& bank);

struct journal_entry
{
    std::string path; // as the run names it
    std::optional<file_stamp> stamp;
    photo_outcome outcome;
};

// Whether a recorded outcome stands for a later run over the same file. Refusals for memory
// (too_large, out_of_memory) depend on the machine at the time, not on the photograph, so such a
// photograph is searched again.
bool stands_on_resume(const photo_outcome& outcome);

// The journal's first line and the settings read back from it, '\n' ended.
//   read_journal_header throws json_error when the line is not a journal's first line.
std::string journal_header_line(const run_settings& settings);
run_settings read_journal_header(std::string_view line);

// One photograph's line, '\n' ended, and the entry read back from it (equal to the one written:
// every face, figure and text; confidences bit for bit).
//   read_journal_line throws json_error when the line is not a record of this form.
std::string journal_line(const journal_entry& entry);
journal_entry read_journal_line(std::string_view line);
} // namespace facefinder
