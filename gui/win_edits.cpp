// What follows an edit of the boxes shown.

#include "gui/win.h"

namespace facefinder
{
void win::boxes_edited()
{
    record_faces(true);
}
} // namespace facefinder
