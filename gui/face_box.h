#pragma once
// face_box: one box on the photograph shown, in upright photograph pixels.

#include <dlib/geometry/rectangle.h>

namespace facefinder
{
struct face_box
{
    dlib::rectangle rect;
    bool ignore = false;  // saved with ignore='1'
    bool by_hand = false; // drawn, moved or resized by the user, not as the search found it
};
} // namespace facefinder
