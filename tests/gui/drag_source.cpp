// A drag source for the window tests: drops a text/uri-list on a window as a file manager does, by
// the X drag-and-drop protocol (XDND version 5), and says how the drop ended.
//   usage: drag_source WINDOW X Y URI...
// WINDOW is the top-level window (decimal or 0x hex), X Y the point of the screen dropped on. Sends
// XdndEnter and XdndPosition to the window (or to the proxy its XdndProxy names), waits for
// XdndStatus, sends XdndDrop, serves the XdndSelection request with the URIs (CR LF after each),
// and waits for XdndFinished. Prints "accepted" or "refused" as the target answered; exit 1 when
// the window is not XDND-aware or does not answer within 10 s.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <poll.h>
#include <string>

namespace
{
constexpr long xdnd_version = 5;
constexpr auto answer_timeout = std::chrono::seconds(10);

Atom atom(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

// The window's single format-32 value of `property`, or 0.
long property_value(Display* display, Window window, Atom property, Atom type)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long value = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count == 1)
        value = *reinterpret_cast<const long*>(data);
    if (data)
        XFree(data);
    return value;
}

void send(Display* display, Window to, Window about, Atom message, long l0, long l1, long l2, long l3,
          long l4)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = about;
    event.xclient.message_type = message;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, to, False, NoEventMask, &event);
    XFlush(display);
}

// The next event, or false after the timeout.
bool next_event(Display* display, XEvent& event, std::chrono::steady_clock::time_point deadline)
{
    while (XPending(display) == 0)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd watched{ConnectionNumber(display), POLLIN, 0};
        poll(&watched, 1, static_cast<int>(left.count()));
    }
    XNextEvent(display, &event);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
    {
        std::cerr << "usage: drag_source WINDOW X Y URI...\n";
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display)
    {
        std::cerr << "drag_source: no display\n";
        return 1;
    }
    const Window target = std::strtoul(argv[1], nullptr, 0);
    const long x = std::atol(argv[2]);
    const long y = std::atol(argv[3]);
    std::string uris;
    for (int i = 4; i < argc; ++i)
        uris += std::string(argv[i]) + "\r\n";

    const Atom aware = atom(display, "XdndAware");
    const Atom proxy_atom = atom(display, "XdndProxy");
    const Atom uri_list = atom(display, "text/uri-list");
    const Atom selection = atom(display, "XdndSelection");
    const Atom copy = atom(display, "XdndActionCopy");
    const long version = property_value(display, target, aware, XA_ATOM);
    if (version < xdnd_version)
    {
        std::cerr << "drag_source: window " << target << " is not XDND-aware (version " << version << ")\n";
        return 1;
    }
    const Window proxy = static_cast<Window>(property_value(display, target, proxy_atom, XA_WINDOW));
    const Window to = proxy ? proxy : target;

    const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, selection, source, CurrentTime);
    send(display, to, target, atom(display, "XdndEnter"), static_cast<long>(source), xdnd_version << 24,
         static_cast<long>(uri_list), 0, 0);
    send(display, to, target, atom(display, "XdndPosition"), static_cast<long>(source), 0, (x << 16) | y,
         CurrentTime, static_cast<long>(copy));

    const auto deadline = std::chrono::steady_clock::now() + answer_timeout;
    XEvent event;
    bool dropped = false;
    while (next_event(display, event, deadline))
    {
        if (event.type == ClientMessage && event.xclient.message_type == atom(display, "XdndStatus") &&
            !dropped)
        {
            dropped = true;
            send(display, to, target, atom(display, "XdndDrop"), static_cast<long>(source), 0, CurrentTime, 0,
                 0);
        }
        else if (event.type == SelectionRequest)
        {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent answer{};
            answer.xselection.type = SelectionNotify;
            answer.xselection.requestor = request.requestor;
            answer.xselection.selection = request.selection;
            answer.xselection.target = request.target;
            answer.xselection.time = request.time;
            answer.xselection.property = None;
            if (request.target == uri_list)
            {
                XChangeProperty(display, request.requestor, request.property, uri_list, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uris.data()),
                                static_cast<int>(uris.size()));
                answer.xselection.property = request.property;
            }
            XSendEvent(display, request.requestor, False, NoEventMask, &answer);
            XFlush(display);
        }
        else if (event.type == ClientMessage && event.xclient.message_type == atom(display, "XdndFinished"))
        {
            std::cout << ((event.xclient.data.l[1] & 1) ? "accepted" : "refused") << std::endl;
            return 0;
        }
    }
    std::cerr << "drag_source: no answer from window " << target << "\n";
    return 1;
}
