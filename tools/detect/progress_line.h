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

// The line for a terminal `columns` wide, e.g. "[#######.............] 12/40 photographs, 37 faces,
// 2.30/s, 0:12 left", or while the total grows "[#######.............] 12/40+ photographs, 37
// faces, 2.30/s, finding more".
//   ensures: at most columns - 1 characters (a line filling the last column would wrap on some
//            terminals, and the next redraw would start a new line). The bar has 20 cells where
//            they fit, fewer on a narrow terminal, and none when fewer than 5 fit; then the
//            figures are left out from the end, and the first is cut when even it does not fit.
//            The bar fills as done/total: empty at 0/0. Rate and time left read "--" until a
//            photograph is done.
std::string progress_text(const progress_state& state, size_t columns);

// Keeps the line at the bottom of a terminal; does nothing when `enabled` is false (standard
// error is a file or pipe), so logs hold no carriage returns.
class progress_line
{
public:
    progress_line(std::FILE* stream, bool enabled) : stream(stream), enabled(enabled) {}

    // Redraws the line in place, fitted to the terminal's width at the time, when a photograph was
    // done since the last time, or when its text has changed and half a second has passed.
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
