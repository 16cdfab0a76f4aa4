/*
 * Runs a real openbox on a test's display and gives small XCB helpers for tests that make windows
 * or stand in for the window manager. The Openbox constructor starts the child with HOME and the
 * XDG directories under the given home, then polls the root through its own connection until
 * _NET_SUPPORTING_WM_CHECK appears. Errors are kept in failure_ instead of being thrown. The
 * helpers that write to the server finish with round_trip, so the server has handled their
 * requests by the time they return.
 */
#include "support/window_manager.h"

#include <cstdlib>

#include "os/engine/piped_child.h"
#include "platform/child_starter.h"
#include "support/programs.h"

namespace desktop_test {

namespace {

void free_reply(void* reply) { std::free(reply); }

// Sends a GetInputFocus request and blocks for its reply. The server answers requests in order, so
// every request sent before this one has been processed once the reply arrives.
void round_trip(platform::XcbConnection& x) {
    free_reply(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
}

}  // namespace

Openbox::Openbox(const std::string& display, const std::filesystem::path& home) {
    std::filesystem::create_directories(home);
    platform::ChildOptions options;
    options.program = "openbox";
    options.args = {"--sm-disable"};
    options.env = {{"DISPLAY", display},
                   {"HOME", home.string()},
                   {"XDG_CONFIG_HOME", (home / "config").string()},
                   {"XDG_CACHE_HOME", (home / "cache").string()},
                   {"XDG_DATA_HOME", (home / "data").string()},
                   {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                   {"SESSION_MANAGER", std::nullopt}};
    options.streams = platform::ChildStreams::null;
    options.group = platform::ChildGroup::group;
    auto started = platform::start_child(options);
    if (!started.ok()) {
        failure_ = "cannot start openbox: " + started.error().full_text();
        return;
    }
    // pid_ is set as soon as the child exists. If the connection or the wait below fails, the
    // destructor still stops openbox.
    pid_ = started->pid;
    auto conn = platform::XcbConnection::open(display);
    if (!conn.ok()) {
        failure_ = conn.error().full_text();
        return;
    }
    platform::XcbConnection& x = **conn;
    const xcb_atom_t check = x.atom("_NET_SUPPORTING_WM_CHECK");
    if (!wait_until([&] { return x.property(x.root(), check, XCB_ATOM_WINDOW).has_value(); }))
        failure_ = "openbox did not take the screen within 30 s";
}

Openbox::~Openbox() { kill(); }

// Resets pid_ to -1, so a second call, for example the destructor after an explicit kill, does
// nothing.
void Openbox::kill() {
    if (pid_ > 0) os::kill_and_collect(pid_);
    pid_ = -1;
}

// Creates a 100x100 window at the root's origin with no attribute values. The properties are set
// before the map, so a window manager reads them when it manages the window. Text goes in 8-bit
// format with its byte count, and the pid goes as one 32-bit CARDINAL.
xcb_window_t make_window(platform::XcbConnection& x, const TestWindow& w) {
    const xcb_window_t id = xcb_generate_id(x.get());
    xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, id, x.root(), 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen().root_visual, 0, nullptr);
    auto text = [&](xcb_atom_t prop, xcb_atom_t type, const std::string& value) {
        xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, id, prop, type, 8,
                            static_cast<std::uint32_t>(value.size()), value.data());
    };
    if (w.pid)
        xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, id, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                            1, &*w.pid);
    if (w.title) text(x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING"), *w.title);
    if (w.machine) text(XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, *w.machine);
    xcb_map_window(x.get(), id);
    round_trip(x);
    return id;
}

void set_active_window(platform::XcbConnection& x, xcb_window_t window) {
    const xcb_atom_t active = x.atom("_NET_ACTIVE_WINDOW");
    // A window of 0 deletes the property, which active_window then reads back as 0.
    if (window == 0)
        xcb_delete_property(x.get(), x.root(), active);
    else
        xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, x.root(), active, XCB_ATOM_WINDOW, 32, 1,
                            &window);
    round_trip(x);
}

void request_activation(platform::XcbConnection& x, xcb_window_t window) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = x.atom("_NET_ACTIVE_WINDOW");
    e.data.data32[0] = 2;  // from a pager: the manager obeys
    e.data.data32[1] = XCB_CURRENT_TIME;
    // Sent to the root with the substructure masks and propagate off, so the client that selected
    // SubstructureRedirect on the root (the window manager) receives it.
    xcb_send_event(x.get(), 0, x.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    round_trip(x);
}

xcb_window_t active_window(platform::XcbConnection& x) {
    auto prop = x.property(x.root(), x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 4);
    if (!prop) return 0;
    auto items = prop->card32();
    // The first CARD32 of the property; a missing or empty property gives 0.
    return items.empty() ? 0 : items.front();
}

}  // namespace desktop_test
