/*
 * Works out the display's zoom from pixel sizes alone: the widths tell enlarging from shrinking,
 * and the height helps settle between neighbouring reductions.
 */
#include "gui/photo_fit.h"

namespace facefinder
{
bool fits_in(view_extent shown, view_extent area)
{
    return shown.width <= area.width && shown.height <= area.height;
}

view_zoom zoom_of(view_extent photo, view_extent shown)
{
    if (photo.width <= 0 || shown.width <= 0)
        return {};
    if (shown.width >= photo.width)
        return {shown.width / photo.width, 1};
    // photo / out truncated is shown: out lies in (photo / (shown + 1), photo / shown].
    for (long out = photo.width / (shown.width + 1); out <= photo.width / shown.width; ++out)
        if (out > 0 && photo.width / out == shown.width && photo.height / out == shown.height)
            return {1, out};
    return {1, photo.width / shown.width};
}

long zoom_percent(view_zoom zoom)
{
    // Half of the divisor is added first so that the division rounds: an eighth gives 104 / 8 =
    // 13.
    return zoom.in > 1 ? 100 * zoom.in : (100 + zoom.out / 2) / zoom.out;
}
} // namespace facefinder
