// A drag source for the tests, as a file manager is one: an X client of its
// own that owns XdndSelection, offers files as "text/uri-list" among other
// types (more than three, so the target reads XdndTypeList), finds the window
// under a point of the screen with its client and its XdndProxy, and speaks
// XDND version 5 to it: XdndEnter, XdndPosition (waiting for XdndStatus),
// XdndLeave or XdndDrop (serving the conversion and waiting for
// XdndFinished).
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/desktop/xcb_connection.h"

namespace desktop_test {

class XdndSource {
public:
    // What a file manager offers for files, "text/uri-list" not first.
    static std::vector<std::string> file_types() {
        return {"x-special/gnome-icon-list", "text/uri-list", "UTF8_STRING", "text/plain"};
    }
    // A source on `display` (empty: $DISPLAY) that offers `types` and gives
    // `uri_list` for "text/uri-list".
    static pv::Result<std::unique_ptr<XdndSource>> open(const std::string& display, std::string uri_list,
                                                        std::vector<std::string> types = file_types());
    ~XdndSource();
    XdndSource(const XdndSource&) = delete;
    XdndSource& operator=(const XdndSource&) = delete;

    // Finds the drop target under (x, y) on the root: the topmost viewable
    // window there, its client (the window with WM_STATE inside a window
    // manager's frame), and the window that gets the messages (its XdndProxy
    // when that names itself, else the client). Fails when no window there
    // takes drags (XdndAware).
    pv::Status find_target(int x, int y);
    std::uint32_t target() const { return target_; }
    std::uint32_t receiver() const { return receiver_; }

    // XdndEnter, then XdndPosition at (x, y); gives whether the target's
    // XdndStatus accepted the drop. Fails when no status comes within 10 s.
    pv::Result<bool> enter(int x, int y);
    pv::Result<bool> move(int x, int y);
    void leave();
    // XdndDrop; serves the target's conversion of the selection until its
    // XdndFinished, and gives whether it took the drop. Fails when no
    // XdndFinished comes within 10 s.
    pv::Result<bool> drop();
    // How many times the target asked for "text/uri-list".
    int conversions() const { return conversions_; }

private:
    XdndSource(std::unique_ptr<platform::XcbConnection> x, xcb_window_t window, std::string uri_list,
               std::vector<std::string> types)
        : x_(std::move(x)), window_(window), uri_list_(std::move(uri_list)), types_(std::move(types)) {}
    void send(xcb_atom_t type, std::uint32_t l1, std::uint32_t l2, std::uint32_t l3, std::uint32_t l4);
    // Serves selection requests until a message of `type` from the target
    // arrives; none after `deadline`.
    std::optional<xcb_client_message_event_t> wait_for(xcb_atom_t type, std::chrono::seconds deadline);
    void serve(const xcb_selection_request_event_t& request);
    std::uint32_t server_time();

    std::unique_ptr<platform::XcbConnection> x_;
    xcb_window_t window_;
    std::string uri_list_;
    std::vector<std::string> types_;
    std::uint32_t target_ = 0, receiver_ = 0;
    std::uint32_t time_ = 0;
    int conversions_ = 0;
};

}  // namespace desktop_test
