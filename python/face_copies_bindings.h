#pragma once
// facefinder.hide_faces and facefinder.crop_faces: faces hidden in, or cut out of, a NumPy array or
// a photograph file (batch/face_copies.h), in Python's words.

#include <pybind11/pybind11.h>

namespace facefinder
{
// Adds hide_faces and crop_faces to `module`, whose PhotoError attribute they raise.
void bind_face_copies(pybind11::module_& module);
} // namespace facefinder
