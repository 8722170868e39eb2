/*
 * Answers a drag source on an X connection of its own and turns an accepted drop into local paths
 * for a callback. The constructor interns the atoms, makes the proxy window, marks both windows
 * and then starts the thread, whose loop passes events to on_message and on_selection. A drag
 * arrives as enter, position and drop messages; the drop makes on_message request the data, and
 * on_selection reads it and reports back to the source. The state of the drag belongs to the
 * thread alone, and the destructor ends the loop through the atomic stopping flag.
 */
#include "gui/drop_target.h"

#include "gui/uri_list.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <atomic>
#include <climits>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace facefinder
{
namespace
{
constexpr long xdnd_version = 5;
// The same bit says "accepted" in the status reply and in the finished reply.
constexpr long accept_drop = 1;
constexpr long send_positions = 2; // ask the source for every position, not only leaving a rectangle
constexpr long more_than_three_types = 1;
// The longest an idle thread sleeps before it looks at stopping again, and so about how long the
// destructor waits for it.
constexpr int stop_poll_ms = 100;

// Xlib has one error handler for the whole process, so the handler has to tell our connection from
// others, whose errors go on to the handler installed before.
Display* drop_display = nullptr;
XErrorHandler previous_error_handler = nullptr;

// A drag source may go away mid-drop; errors about its windows on our connection are no failure.
int ignore_drop_errors(Display* display, XErrorEvent* error)
{
    if (display == drop_display)
        return 0;
    return previous_error_handler ? previous_error_handler(display, error) : 0;
}

std::string host_name()
{
    // Zero-filled and one byte longer than the size passed on, because gethostname need not
    // terminate a name it cuts short.
    char name[HOST_NAME_MAX + 1] = {};
    return gethostname(name, sizeof name - 1) == 0 ? name : "";
}
} // namespace

// Defined here, so that drop_target.h needs no Xlib header.
struct drop_target::state
{
    Display* display = nullptr;
    Window target = 0; // the window dropped on
    Window proxy = 0;  // ours: the drag source talks to it
    std::function<void(const std::vector<std::string>&)> on_drop;
    std::atomic<bool> stopping{false};
    std::thread thread;

    Atom aware, proxy_atom, enter, position, status, leave, drop, finished, selection, type_list, uri_list,
        action_copy, drop_data;

    Window source = 0; // of the drag in progress
    // Decided once, when the drag enters, and read again at each position and at the drop.
    bool offers_uris = false;

    Atom intern(const char* name) { return XInternAtom(display, name, False); }

    void send(Window to, Atom message, long l0, long l1, long l2, long l3, long l4)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = to;
        event.xclient.message_type = message;
        event.xclient.format = 32;
        event.xclient.data.l[0] = l0;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        // With an empty event mask the message goes to the client that created the window `to`.
        XSendEvent(display, to, False, NoEventMask, &event);
        XFlush(display);
    }

    bool source_lists_uris(Window from)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(display, from, type_list, 0, LONG_MAX / 4, False, XA_ATOM, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 32)
        {
            // Xlib returns format 32 data as an array of long, which is 64 bits wide on a 64-bit
            // system, so the items are read as Atom and not as 32-bit numbers.
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i)
                found = found || atoms[i] == uri_list;
        }
        // Data of another format fails the test above but has to be freed all the same.
        if (data)
            XFree(data);
        return found;
    }

    void on_message(const XClientMessageEvent& message)
    {
        if (message.message_type == enter)
        {
            source = static_cast<Window>(message.data.l[0]);
            // The enter message has room for three types; a source with more sets this flag and
            // lists them in a property of its window.
            if (message.data.l[1] & more_than_three_types)
                offers_uris = source_lists_uris(source);
            else
                offers_uris = static_cast<Atom>(message.data.l[2]) == uri_list ||
                              static_cast<Atom>(message.data.l[3]) == uri_list ||
                              static_cast<Atom>(message.data.l[4]) == uri_list;
        }
        else if (message.message_type == position)
        {
            const Window from = static_cast<Window>(message.data.l[0]);
            // Sent for each position, since the source waits for the reply. The flags are 1 | 2 =
            // 3 for a list of files and 2 for a refusal, whose action is None; the two zeros stand
            // for an empty rectangle.
            send(from, status, static_cast<long>(target),
                 offers_uris ? accept_drop | send_positions : send_positions, 0, 0,
                 offers_uris ? static_cast<long>(action_copy) : static_cast<long>(None));
        }
        else if (message.message_type == leave)
        {
            source = 0;
            offers_uris = false;
        }
        else if (message.message_type == drop)
        {
            const Window from = static_cast<Window>(message.data.l[0]);
            if (!offers_uris)
            {
                // A refused drop is answered too, or the source would go on waiting for the end of
                // it.
                send(from, finished, static_cast<long>(target), 0, static_cast<long>(None), 0, 0);
                return;
            }
            source = from;
            // This only requests the data: the source stores the list in the proxy's drop_data
            // property, and a SelectionNotify event then leads to on_selection. The time is the
            // one the drop message carries.
            XConvertSelection(display, selection, uri_list, drop_data, proxy,
                              static_cast<Time>(message.data.l[2]));
            XFlush(display);
        }
    }

    void on_selection(const XSelectionEvent& answer)
    {
        const Window from = source;
        source = 0;
        bool dropped = false;
        // None means that the source could not deliver the list; the reply below then reports a
        // drop not accepted.
        if (answer.property != None)
        {
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            // True deletes the property once it is read, which leaves it clear for the next drop.
            if (XGetWindowProperty(display, proxy, drop_data, 0, LONG_MAX / 4, True, AnyPropertyType, &type,
                                   &format, &count, &after, &data) == Success &&
                data && format == 8)
            {
                const std::vector<std::string> paths =
                    local_paths(std::string(reinterpret_cast<const char*>(data), count), host_name());
                if (!paths.empty())
                {
                    // Runs before the finished reply, so a slow handler keeps the source waiting
                    // and holds up this thread.
                    on_drop(paths);
                    dropped = true;
                }
            }
            if (data)
                XFree(data);
        }
        if (from)
            send(from, finished, static_cast<long>(target), dropped ? accept_drop : 0,
                 dropped ? static_cast<long>(action_copy) : static_cast<long>(None), 0, 0);
    }

    void run()
    {
        pollfd watched{ConnectionNumber(display), POLLIN, 0};
        while (!stopping.load())
        {
            // Xlib may already have read events into its own queue, where poll cannot see them, so
            // the queue is emptied before each wait.
            while (XPending(display) > 0)
            {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == ClientMessage)
                    on_message(event.xclient);
                else if (event.type == SelectionNotify && event.xselection.requestor == proxy)
                    on_selection(event.xselection);
            }
            poll(&watched, 1, stop_poll_ms);
        }
    }
};

drop_target::drop_target(unsigned long window, std::function<void(const std::vector<std::string>&)> on_drop)
    : self(std::make_unique<state>())
{
    self->display = XOpenDisplay(nullptr);
    // Without a display no thread is started; the destructor makes the same test before it joins
    // one.
    if (!self->display)
        return;
    drop_display = self->display;
    previous_error_handler = XSetErrorHandler(&ignore_drop_errors);
    state& s = *self;
    s.target = window;
    s.on_drop = std::move(on_drop);
    s.aware = s.intern("XdndAware");
    s.proxy_atom = s.intern("XdndProxy");
    s.enter = s.intern("XdndEnter");
    s.position = s.intern("XdndPosition");
    s.status = s.intern("XdndStatus");
    s.leave = s.intern("XdndLeave");
    s.drop = s.intern("XdndDrop");
    s.finished = s.intern("XdndFinished");
    s.selection = s.intern("XdndSelection");
    s.type_list = s.intern("XdndTypeList");
    s.uri_list = s.intern("text/uri-list");
    s.action_copy = s.intern("XdndActionCopy");
    s.drop_data = s.intern("FACEFINDER_DROP");
    s.proxy = XCreateSimpleWindow(s.display, DefaultRootWindow(s.display), -10, -10, 1, 1, 0, 0, 0);
    // Format 32 properties are passed to Xlib as long, whatever the size of a long.
    const long version = xdnd_version;
    for (Window marked : {s.target, s.proxy})
    {
        XChangeProperty(s.display, marked, s.aware, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
        // The protocol wants the proxy to name itself too, so that a stale XdndProxy is known.
        const long proxy_id = static_cast<long>(s.proxy);
        XChangeProperty(s.display, marked, s.proxy_atom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&proxy_id), 1);
    }
    XFlush(s.display);
    // Started last, when the atoms and the proxy are ready; from here on the connection is the
    // thread's until the destructor has joined it.
    s.thread = std::thread([&s] { s.run(); });
}

drop_target::~drop_target()
{
    if (!self->display)
        return;
    self->stopping.store(true);
    // The thread uses the window and the connection, so both outlive it. A thread cannot join
    // itself, so on_drop must not destroy the drop target.
    self->thread.join();
    XDestroyWindow(self->display, self->proxy);
    XCloseDisplay(self->display);
}
} // namespace facefinder
