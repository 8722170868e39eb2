/*
 * Builds a one-line progress report and keeps it current on a terminal. progress_text is a pure
 * function of the counts and the width; progress_line::show decides whether a redraw is due and
 * remembers what it drew, and clear wipes that so the next show draws again.
 */
#include "tools/detect/progress_line.h"

#include "platform/terminal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace facefinder
{
namespace
{
constexpr size_t max_bar_cells = 20;
// A shorter bar says too little to be worth the room; the figures get it.
constexpr size_t min_bar_cells = 5;
constexpr size_t bar_frame_chars = 3; // "[", "] "

// The rate and time left change with every tick; redrawing them more often only loads a slow terminal.
constexpr double min_redraw_seconds = 0.5;

// Rounds before splitting, so 59.6 seconds reads 1:00 and not 0:60; 3725 seconds reads 1:02:05.
std::string clock_text(double seconds)
{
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

std::string progress_text(const progress_state& state, size_t columns)
{
    // Ordered by importance, since a narrow terminal loses figures from the end.
    std::vector<std::string> figures = {std::to_string(state.done) + "/" + std::to_string(state.total) +
                                            (state.total_growing ? "+" : "") + " photographs",
                                        std::to_string(state.faces) + " faces"};
    const std::string left_unknown = state.total_growing ? "finding more" : "-- left";
    // Also keeps both divisions below from dividing by zero.
    if (state.done == 0 || state.elapsed_seconds <= 0)
        figures.insert(figures.end(), {"--/s", left_unknown});
    else
    {
        const double rate = state.done / state.elapsed_seconds;
        char rate_text[32];
        std::snprintf(rate_text, sizeof rate_text, rate < 10 ? "%.2f/s" : "%.0f/s", rate);
        figures.insert(figures.end(),
                       {rate_text, state.total_growing
                                       ? left_unknown
                                       : clock_text((state.total - state.done) / rate) + " left"});
    }

    const size_t width = columns > 0 ? columns - 1 : 0;
    const auto joined = [&](size_t count)
    {
        std::string text = figures[0];
        for (size_t i = 1; i < count; ++i)
            text += ", " + figures[i];
        return text;
    };
    const std::string all = joined(figures.size());
    // Compared before subtracting, as unsigned sizes would wrap. Figures of 46 characters on 60
    // columns leave 59 - 46 - 3 = 10 cells; on 54 columns they leave 4, too few for a bar.
    const size_t bar_room = width > all.size() + bar_frame_chars ? width - all.size() - bar_frame_chars : 0;
    if (bar_room >= min_bar_cells)
    {
        const size_t cells = std::min(bar_room, max_bar_cells);
        // Multiplied before dividing, or integer division would give 0 until the end. 39 of 40
        // fills 19 of 20 cells, so a full bar means all done.
        const size_t filled = state.total == 0 ? 0 : cells * std::min(state.done, state.total) / state.total;
        return "[" + std::string(filled, '#') + std::string(cells - filled, '.') + "] " + all;
    }
    size_t count = figures.size();
    while (count > 1 && joined(count).size() > width)
        --count;
    return joined(count).substr(0, width);
}

void progress_line::show(const progress_state& state)
{
    if (!enabled)
        return;
    // An empty `shown` means a first draw or one after clear, which must not wait.
    const bool news = state.done != shown_done || shown.empty();
    if (!news && state.elapsed_seconds - shown_seconds < min_redraw_seconds)
        return;
    const std::string text = progress_text(state, terminal_columns(stream));
    // The remembered count and time stay as they were, so the next change is drawn without a
    // further wait.
    if (text == shown)
        return;
    shown_done = state.done;
    shown_seconds = state.elapsed_seconds;
    // "\x1b[K" erases what a longer previous line left to the right.
    std::fprintf(stream, "\r%s\x1b[K", text.c_str());
    // No newline is written, so a buffered stream could otherwise hold the line back.
    std::fflush(stream);
    shown = text;
}

void progress_line::clear()
{
    if (!enabled || shown.empty())
        return;
    std::fprintf(stream, "\r\x1b[K");
    std::fflush(stream);
    // Emptying this makes a second clear do nothing.
    shown.clear();
}
} // namespace facefinder
