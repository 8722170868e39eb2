/*
 * Formats the progress of a run as one line of text and keeps that line up to date on a terminal.
 * progress_text is a pure function of the state; progress_line remembers the text, count and time
 * of its last drawing, and uses them to skip redraws that are too soon or would change nothing.
 * Clearing forgets the text, which makes the next show draw at once.
 */
#include "tools/detect/progress_bar.h"

#include <cmath>

namespace facefinder
{
namespace
{
constexpr size_t bar_cells = 20;
// The rate and time left change with every tick; redrawing them more often only loads a slow terminal.
constexpr double min_redraw_seconds = 0.5;

std::string clock_text(double seconds)
{
    // Rounds before splitting, so 59.6 seconds reads 1:00 and not 0:60.
    const long total = std::lround(seconds);
    const long hours = total / 3600;
    const long minutes = total / 60 % 60;
    char text[32];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", hours, minutes, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", minutes, total % 60);
    return text;
}
} // namespace

std::string progress_text(const progress_state& state, size_t bar_width)
{
    // Integer division rounds down: 10 of 40 in 20 cells fills 5. `done` must not exceed `total`,
    // or the count of dots below would wrap around.
    const size_t filled = state.total == 0 ? bar_width : bar_width * state.done / state.total;
    std::string text = "[" + std::string(filled, '#') + std::string(bar_width - filled, '.') + "] ";
    text += std::to_string(state.done) + "/" + std::to_string(state.total) + (state.total_growing ? "+" : "") +
            " photographs, " + std::to_string(state.faces) + " faces, ";
    const std::string left_unknown = state.total_growing ? "finding more" : "-- left";
    // Past this test the rate is above zero, so the division for the time left is sound: 10 of 40
    // done in 4 seconds is 2.5/s, and the other 30 take 0:12.
    if (state.done == 0 || state.elapsed_seconds <= 0)
        return text + "--/s, " + left_unknown;
    const double rate = state.done / state.elapsed_seconds;
    char rate_text[32];
    std::snprintf(rate_text, sizeof rate_text, rate < 10 ? "%.2f/s" : "%.0f/s", rate);
    return text + rate_text + ", " +
           (state.total_growing ? left_unknown : clock_text((state.total - state.done) / rate) + " left");
}

void progress_line::show(const progress_state& state)
{
    if (!enabled)
        return;
    const bool news = state.done != shown_done || shown.empty();
    if (!news && state.elapsed_seconds - shown_seconds < min_redraw_seconds)
        return;
    const std::string text = progress_text(state, bar_cells);
    // Returns without touching shown_seconds, so the next call may redraw as soon as the text
    // differs.
    if (text == shown)
        return;
    shown_done = state.done;
    shown_seconds = state.elapsed_seconds;
    // "\x1b[K" erases what a longer previous line left to the right.
    std::fprintf(stream, "\r%s\x1b[K", text.c_str());
    std::fflush(stream);
    shown = text;
}

void progress_line::clear()
{
    if (!enabled || shown.empty())
        return;
    std::fprintf(stream, "\r\x1b[K");
    std::fflush(stream);
    shown.clear();
}
} // namespace facefinder
