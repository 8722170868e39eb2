/*
 * Compares sizes inclusively: a photograph exactly filling the area fits.
 */
#include "gui/photo_fit.h"

namespace facefinder
{
bool fits_in(view_extent shown, view_extent area)
{
    return shown.width <= area.width && shown.height <= area.height;
}
} // namespace facefinder
