#include "gui/x11_hints.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <chrono>
#include <mutex>
#include <thread>

namespace facefinder
{
namespace
{
constexpr std::chrono::milliseconds map_wait_step{10};
constexpr int map_wait_steps = 100;
constexpr long net_wm_state_add = 1;
constexpr long source_application = 1;

std::mutex connection_lock;
Display* hints_display = nullptr;
XErrorHandler previous_error_handler = nullptr;

// Errors on our own connection are ignored (see the header); others go where they went before.
int ignore_own_errors(Display* display, XErrorEvent* error)
{
    if (display == hints_display)
        return 0;
    return previous_error_handler ? previous_error_handler(display, error) : 0;
}

// The connection, opened at first use as dlib opens its own; nullptr when there is no display.
//   requires: connection_lock held.
Display* connection()
{
    static const bool opened = []
    {
        hints_display = XOpenDisplay(nullptr);
        if (!hints_display)
            hints_display = XOpenDisplay(":0.0");
        if (hints_display)
            previous_error_handler = XSetErrorHandler(&ignore_own_errors);
        return true;
    }();
    (void)opened;
    return hints_display;
}

Atom atom(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

bool is_viewable(Display* display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}
} // namespace

void tie_dialog_to(unsigned long dialog, unsigned long owner)
{
    std::lock_guard<std::mutex> guard(connection_lock);
    Display* display = connection();
    if (!display)
        return;
    XSetTransientForHint(display, dialog, owner);
    const Atom dialog_type = atom(display, "_NET_WM_WINDOW_TYPE_DIALOG");
    XChangeProperty(display, dialog, atom(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dialog_type), 1);
    const Atom modal = atom(display, "_NET_WM_STATE_MODAL");
    XChangeProperty(display, dialog, atom(display, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&modal), 1);
    XWMHints wm_hints{};
    wm_hints.flags = InputHint;
    wm_hints.input = True;
    XSetWMHints(display, dialog, &wm_hints);
    XSizeHints size_hints{};
    long supplied = 0;
    XGetWMNormalHints(display, dialog, &size_hints, &supplied);
    size_hints.flags |= USPosition | PPosition;
    XSetWMNormalHints(display, dialog, &size_hints);
    XFlush(display);
}

void give_keyboard_focus(unsigned long window)
{
    std::lock_guard<std::mutex> guard(connection_lock);
    Display* display = connection();
    if (!display)
        return;
    for (int step = 0; step < map_wait_steps && !is_viewable(display, window); ++step)
        std::this_thread::sleep_for(map_wait_step);
    if (!is_viewable(display, window))
        return;
    XEvent activate{};
    activate.xclient.type = ClientMessage;
    activate.xclient.window = window;
    activate.xclient.message_type = atom(display, "_NET_ACTIVE_WINDOW");
    activate.xclient.format = 32;
    activate.xclient.data.l[0] = source_application;
    activate.xclient.data.l[1] = CurrentTime;
    const Window root = DefaultRootWindow(display);
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &activate);
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XFlush(display);
}

void show_busy_pointer(unsigned long window, bool busy)
{
    std::lock_guard<std::mutex> guard(connection_lock);
    Display* display = connection();
    if (!display)
        return;
    static const Cursor watch = XCreateFontCursor(display, XC_watch);
    if (busy)
        XDefineCursor(display, window, watch);
    else
        XUndefineCursor(display, window);
    XFlush(display);
}

dlib::rectangle screen_rectangle(unsigned long window)
{
    std::lock_guard<std::mutex> guard(connection_lock);
    Display* display = connection();
    XWindowAttributes attributes;
    if (!display || !XGetWindowAttributes(display, window, &attributes))
        return dlib::rectangle();
    int left = 0;
    int top = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &left, &top, &child))
        return dlib::rectangle();
    return dlib::rectangle(left, top, left + attributes.width - 1, top + attributes.height - 1);
}

frame_extents window_frame(unsigned long window)
{
    std::lock_guard<std::mutex> guard(connection_lock);
    Display* display = connection();
    frame_extents frame;
    if (!display)
        return frame;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long left_over = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, atom(display, "_NET_FRAME_EXTENTS"), 0, 4, False, XA_CARDINAL,
                           &type, &format, &items, &left_over, &data) == Success &&
        data && format == 32 && items == 4)
    {
        const long* sides = reinterpret_cast<const long*>(data); // format 32 comes as longs
        frame = {sides[0], sides[1], sides[2], sides[3]};
    }
    if (data)
        XFree(data);
    return frame;
}
} // namespace facefinder
