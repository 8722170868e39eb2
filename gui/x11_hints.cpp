/*
 * Sets properties, focus and pointer of windows given by their X ids, and measures them, over an
 * Xlib connection kept apart from dlib's. Apart from display_available(), which opens and closes a
 * connection just to probe, the public functions take connection_lock, fetch the shared connection
 * and, without a display, do nothing or return an empty value. Those that change something end
 * with XFlush, because Xlib buffers requests and nothing here reads events that would send them.
 */
#include "gui/x11_hints.h"

#include "gui/program_icon.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <chrono>
#include <climits>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace facefinder
{
namespace
{
constexpr std::chrono::milliseconds map_wait_step{10};
// 100 steps of 10 ms: give_keyboard_focus() waits about a second at most.
constexpr int map_wait_steps = 100;
constexpr long net_wm_state_add = 1;
constexpr long source_application = 1;
constexpr unsigned icon_sides_px[] = {16, 32, 48};

std::mutex connection_lock;
Display* hints_display = nullptr;
XErrorHandler previous_error_handler = nullptr;

// Errors on our own connection are ignored (see the header); others go where they went before.
int ignore_own_errors(Display* display, XErrorEvent* error)
{
    // Returning lets the program go on, for instance when a window was destroyed meanwhile; Xlib's
    // default handler would exit the process.
    if (display == hints_display)
        return 0;
    return previous_error_handler ? previous_error_handler(display, error) : 0;
}

// The connection, opened at first use as dlib opens its own; nullptr when there is no display.
//   requires: connection_lock held.
Display* connection()
{
    // The static makes this run once, so a failed open is not tried again. Installing the handler
    // twice would also store ignore_own_errors as its own predecessor, and an error on another
    // connection would then recurse without end.
    static const bool opened = []
    {
        hints_display = XOpenDisplay(nullptr);
        if (hints_display)
            previous_error_handler = XSetErrorHandler(&ignore_own_errors);
        return true;
    }();
    (void)opened;
    return hints_display;
}

Atom atom(Display* display, const char* name)
{
    // False creates the atom if no client has yet, so a property can be set before anything else
    // has used its name.
    return XInternAtom(display, name, False);
}

// Viewable means mapped with all its ancestors mapped, which XSetInputFocus requires. A window
// that is gone counts as not viewable.
bool is_viewable(Display* display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// _NET_WM_ICON's layout: for each size its width, its height, then its pixels as ARGB, each in a
// long (Xlib's format-32 properties are arrays of long whatever long's size).
std::vector<unsigned long> icon_property()
{
    // With side * side pixels per icon, sides 16, 32 and 48 give 258 + 1026 + 2306 = 3590 values.
    std::vector<unsigned long> values;
    for (const unsigned side : icon_sides_px)
    {
        values.push_back(side);
        values.push_back(side);
        for (const std::uint32_t pixel : program_icon(side))
            values.push_back(pixel);
    }
    return values;
}

//   requires: connection_lock held, `display` open.
void name_window(Display* display, Window window)
{
    XClassHint class_hint;
    // XClassHint takes pointers to non-const char, hence these copies, which must live until
    // XSetClassHint returns.
    std::string instance = program_instance;
    std::string window_class = program_class;
    class_hint.res_name = instance.data();
    class_hint.res_class = window_class.data();
    XSetClassHint(display, window, &class_hint);

    // _NET_WM_PID means something only with the machine the process runs on.
    char host[HOST_NAME_MAX + 1] = {};
    // One byte less than the array is offered, so the zero it was filled with still ends a name
    // that gethostname cuts short.
    if (gethostname(host, sizeof host - 1) == 0)
    {
        char* host_list[] = {host};
        XTextProperty machine;
        if (XStringListToTextProperty(host_list, 1, &machine))
        {
            XSetWMClientMachine(display, window, &machine);
            XFree(machine.value);
        }
        // Format 32 makes Xlib read a whole long, so the pid is widened first; a pointer to a
        // narrower pid_t could be read past its end.
        const unsigned long pid = static_cast<unsigned long>(getpid());
        XChangeProperty(display, window, atom(display, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
    }

    static const std::vector<unsigned long> icon = icon_property();
    XChangeProperty(display, window, atom(display, "_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon.data()), static_cast<int>(icon.size()));
}
} // namespace

bool display_available()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

void name_program_window(unsigned long window)
{
    std::lock_guard<std::mutex> guard(connection_lock);
    Display* display = connection();
    if (!display)
        return;
    name_window(display, window);
    XFlush(display);
}

void tie_dialog_to(unsigned long dialog, unsigned long owner)
{
    std::lock_guard<std::mutex> guard(connection_lock);
    Display* display = connection();
    if (!display)
        return;
    // The hints from here on are meant to be in place before the dialog is mapped: a window
    // manager reads _NET_WM_STATE then, and expects a client message for later changes.
    XSetTransientForHint(display, dialog, owner);
    name_window(display, dialog);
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
    // Read first so that size limits already set survive the write below. The position flags ask
    // the window manager to keep the position requested instead of choosing one.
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
    // Mapping goes through the window manager and takes a while, so it is polled for.
    // connection_lock stays held meanwhile, and other calls needing it wait.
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
    // Sent to the root window with these masks, the message reaches the window manager. The raise
    // and focus requests after it serve displays whose window manager does not handle it, or that
    // have none.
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
    // Made once, after the display check and under the lock, then shared by all windows for the
    // rest of the run.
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
    // The window's own origin is translated because attributes.x and y are relative to its parent,
    // which may be the window manager's frame.
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &left, &top, &child))
        return dlib::rectangle();
    // dlib's corners are inclusive: a window 200 wide at left 100 ends at 299.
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
        // The property's order, left, right, top, bottom, is also that of frame_extents' fields;
        // reordering them would swap sides silently.
        frame = {sides[0], sides[1], sides[2], sides[3]};
    }
    // Xlib may allocate data even when the checks above reject it, so it is freed outside that
    // branch.
    if (data)
        XFree(data);
    return frame;
}
} // namespace facefinder
