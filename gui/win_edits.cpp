// What the window does once the boxes of the photograph shown were edited by hand, beyond showing
// them: nothing yet for a single photograph.

#include "gui/win.h"

namespace facefinder
{
void win::boxes_edited() {}
} // namespace facefinder
