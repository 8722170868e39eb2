#pragma once
// What the window needs from X11 beyond dlib's windows: whether there is a display at all, the
// program's name, process and icon on its windows (so a taskbar matches them to the desktop entry),
// tying a dialog to the window it serves (so a window manager keeps it above that window, centred
// and modal), handing it the keyboard, and the busy pointer. These go through a connection of our
// own to the X server, made at first use, to the display DISPLAY names (never dlib's fallback
// :0.0); window ids come from dlib's base_window::native_handle().
//
// THREAD SAFETY: every function may be called from any thread; calls are serialised.
// Errors from the X server on this connection (a window gone meanwhile) are ignored: a hint
// that cannot be given leaves the window as dlib made it.

#include "gui/window_placement.h"

#include <dlib/geometry/rectangle.h>

namespace facefinder
{
// The window class the desktop entry names (its StartupWMClass) and the name part of WM_CLASS.
constexpr const char* program_class = "Facefinder";
constexpr const char* program_instance = "facefinder";

// Whether the display DISPLAY names can be opened now (tried and closed again, before dlib would
// try it and, failing, fall back to :0.0).
bool display_available();

// Names `window` as this program's: WM_CLASS (program_instance, program_class), WM_CLIENT_MACHINE
// and _NET_WM_PID (this process), and _NET_WM_ICON (program_icon.h at 16, 32 and 48 pixels).
//   requires: called before `window` is shown.
void name_program_window(unsigned long window);

// Marks `dialog` as a modal dialog of `owner` (WM_TRANSIENT_FOR, the dialog window type, the modal
// state), names it as name_program_window does, and asks that it be placed where dlib put it (the
// position hint).
//   requires: called before `dialog` is shown.
void tie_dialog_to(unsigned long dialog, unsigned long owner);

// Gives `window` the keyboard once it is shown (waiting up to a second for that): asks the window
// manager to activate it, and sets the focus directly for displays without one.
void give_keyboard_focus(unsigned long window);

// The pointer over `window`: the busy (watch) pointer, or back to the ordinary one.
void show_busy_pointer(unsigned long window, bool busy);

// Where `window` is on the screen, whatever frame a window manager put around it: its client
// area's rectangle; an empty rectangle when that cannot be known.
dlib::rectangle screen_rectangle(unsigned long window);

// The frame a window manager has put around `window` (_NET_FRAME_EXTENTS); none when there is no
// window manager or it does not say.
frame_extents window_frame(unsigned long window);
} // namespace facefinder
