#pragma once
// The progress line on standard error: photographs done / total, faces so far, rate, time left.

#include <cstddef>
#include <cstdio>
#include <string>

namespace facefinder
{
struct progress_state
{
    size_t done = 0;
    size_t total = 0;
    size_t faces = 0;
    double elapsed_seconds = 0;
    bool total_growing = false; // photographs are still being found: `total` is those found so far
};

// e.g. "[#######.............] 12/40 photographs, 37 faces, 2.3/s, 0:12 left", or while the total
// grows "[#######.............] 12/40+ photographs, 37 faces, 2.3/s, finding more"
//   ensures: rate and time left read "--" until a photograph is done; a bar of `bar_width` cells.
std::string progress_text(const progress_state& state, size_t bar_width);

// Keeps the line at the bottom of a terminal; does nothing when `enabled` is false (standard
// error is a file or pipe), so logs hold no carriage returns.
class progress_line
{
public:
    progress_line(std::FILE* stream, bool enabled) : stream(stream), enabled(enabled) {}

    // Redraws the line in place when a photograph was done since the last time, or when its text
    // has changed and half a second has passed.
    void show(const progress_state& state);

    // Removes the line, so that other output starts at the left margin; the next show draws it again.
    void clear();

private:
    std::FILE* stream;
    bool enabled;
    std::string shown;
    size_t shown_done = 0;
    double shown_seconds = 0;
};
} // namespace facefinder
