// Files dragged over a window of the program, followed through X11's
// drag-and-drop protocol (XDND, version 5). The window toolkit answers drags
// itself but tells only of the drop, so the window served here names, in its
// XdndProxy property, a hidden window of our own on a connection of our own:
// drag sources then speak to that window instead. It answers every step as
// a drop target does (XdndStatus, the conversion of XdndSelection to
// "text/uri-list", XdndFinished), knows while files are held over the served
// window, and keeps each drop's local files for the UI thread to take.
//
// A drag counts as files when its source offers "text/uri-list"; others are
// refused, as is a drop that names no local file. A drag whose source window
// goes away without leaving ends there.
//
// Threads: a thread of its own speaks the protocol; the public calls are for
// any thread (the UI thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"

namespace os {

class XdndProxy {
public:
    // Opens `display` (empty: $DISPLAY) and the hidden window, and starts the
    // thread. `changed` is called on that thread after files came over a
    // served window, left it or were dropped on it. Fails with the
    // connection's sentence or "cannot create the window for drag and drop".
    static pv::Result<std::unique_ptr<XdndProxy>> start(std::function<void()> changed,
                                                        const std::string& display = {});
    ~XdndProxy();
    XdndProxy(const XdndProxy&) = delete;
    XdndProxy& operator=(const XdndProxy&) = delete;

    // Sends the drags over `window` (a top-level X window of this program)
    // here from now on. Serving another window ends the last one's service.
    void serve(std::uint32_t window);
    // Whether files are held over `window` now.
    bool files_over(std::uint32_t window) const;
    // The drops on `window` since the last call, each its local files in the
    // source's order.
    std::vector<std::vector<std::string>> take_drops(std::uint32_t window);
    // The hidden window that takes the drags.
    std::uint32_t proxy_window() const { return proxy_; }

private:
    struct Connection;  // the thread's X connection and its atoms
    XdndProxy(std::unique_ptr<Connection> x, std::uint32_t proxy, int wake_fd, std::string display,
              std::function<void()> changed);
    void run();
    void handle_message(const void* event);
    // Takes the drop of the drag in progress and tells its source how it went.
    void drop();
    // Sends the message `type` with `data` to the source window.
    void answer(std::uint32_t source, std::uint32_t type, const std::uint32_t (&data)[5]);
    // Files are held over `window` (0: over none); tells when that changed.
    void set_over(std::uint32_t window);

    std::unique_ptr<Connection> x_;
    std::uint32_t proxy_;
    int wake_fd_;  // an eventfd: a window to serve, or the end
    std::string display_;
    std::function<void()> changed_;
    bool stopping_ = false;  // under mu_

    // The thread's own: the drag in progress.
    struct Drag {
        std::uint32_t source = 0;
        std::uint32_t target = 0;    // the served window under the pointer
        std::uint32_t reply_as = 0;  // the window the source's messages named
        bool files = false;          // "text/uri-list" is offered
    };
    std::optional<Drag> drag_;
    std::uint32_t served_here_ = 0;  // the window whose property the thread set last

    mutable std::mutex mu_;
    std::uint32_t served_ = 0;  // asked for by serve()
    std::uint32_t over_ = 0;    // files are held over this window (0: none)
    std::vector<std::pair<std::uint32_t, std::vector<std::string>>> drops_;
    std::thread thread_;
};

}  // namespace os
