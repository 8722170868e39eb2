#pragma once
// drop_target: files and folders dropped on a window from a file manager, by the X drag-and-drop
// protocol (XDND, version 5), as text/uri-list (uri_list.h).
//
// dlib's X layer answers no XDND message, so the window names a proxy (XdndProxy) that is ours: an
// unmapped window on a connection of our own, whose thread answers the drag source (XdndStatus,
// XdndFinished) and fetches the dropped list from it (XdndSelection). Offers without
// text/uri-list are refused; a drop names its paths to `on_drop`.
//
// THREAD SAFETY: on_drop is called on the drop target's own thread; the caller hands the paths to
// its window's event handling itself. Destruction stops the thread and waits for it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace facefinder
{
class drop_target
{
public:
    // Makes `window` (a top-level X window id) take drops; nothing when there is no display.
    drop_target(unsigned long window, std::function<void(const std::vector<std::string>&)> on_drop);
    ~drop_target();

    drop_target(const drop_target&) = delete;
    drop_target& operator=(const drop_target&) = delete;

private:
    struct state;
    std::unique_ptr<state> self;
};
} // namespace facefinder
