// Owners of the CLIPBOARD selection for the tests that read it, each on a
// display of the test's own (support/own_xvfb.h): xclip serving a file, and
// a client that takes the selection and never answers.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "common/result.h"
#include "platform/background_child.h"
#include "platform/desktop/xcb_connection.h"

namespace desktop_test {

// Whether CLIPBOARD of `display` comes to have an owner (with `owned` false:
// comes to have none) within 10 s.
inline bool wait_for_clipboard_owner(const std::string& display, bool owned = true) {
    auto x = platform::XcbConnection::open(display);
    if (!x.ok()) return false;
    const xcb_atom_t clipboard = (*x)->atom("CLIPBOARD");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        auto cookie = xcb_get_selection_owner((*x)->get(), clipboard);
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply((*x)->get(), cookie, nullptr);
        const bool has_owner = reply != nullptr && reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
        if (has_owner == owned) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// xclip owning CLIPBOARD of `display` with the bytes of `file` as `type`
// (empty: xclip's own text targets), once it owns it. Destroying the child
// kills it by its pid.
inline pv::Result<platform::BackgroundChild> start_xclip(const std::string& display, const std::string& type,
                                                         const std::filesystem::path& file) {
    platform::BackgroundSpec spec;
    spec.program = "xclip";
    spec.args = {"-quiet", "-selection", "clipboard"};  // -quiet: stay in the foreground
    if (!type.empty()) spec.args.insert(spec.args.end(), {"-t", type});
    spec.args.insert(spec.args.end(), {"-i", file.string()});
    spec.env = {{"DISPLAY", display}};
    auto child = platform::BackgroundChild::start(spec);
    if (!child.ok()) return std::move(child).error();
    if (!wait_for_clipboard_owner(display)) return pv::Error("xclip did not take the clipboard");
    return child;
}

// A client that owns CLIPBOARD and never reads its requests.
class SilentClipboardOwner {
public:
    explicit SilentClipboardOwner(const std::string& display) {
        auto x = platform::XcbConnection::open(display);
        if (!x.ok()) {
            failure_ = x.error().message;
            return;
        }
        x_ = std::move(*x);
        const xcb_window_t window = xcb_generate_id(x_->get());
        xcb_create_window(x_->get(), XCB_COPY_FROM_PARENT, window, x_->root(), 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(x_->get(), window, x_->atom("CLIPBOARD"), XCB_CURRENT_TIME);
        xcb_flush(x_->get());
    }
    bool ok() const { return x_ != nullptr && !x_->lost(); }
    const std::string& failure() const { return failure_; }

private:
    std::string failure_;
    std::unique_ptr<platform::XcbConnection> x_;
};

}  // namespace desktop_test
