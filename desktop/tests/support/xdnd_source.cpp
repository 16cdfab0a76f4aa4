/*
 * Acts as the source side of an XDND version 5 drag, using its own XCB connection. open makes a
 * 1x1 input-only window off screen that listens for property changes, publishes XdndTypeList, gets
 * a server timestamp and takes XdndSelection with it. find_target has to run before enter, move,
 * leave or drop, because send addresses target_ and receiver_. move and drop block in wait_for,
 * which also answers selection requests through serve, so the target's conversion during a drop is
 * handled by that same loop.
 */
#include "support/xdnd_source.h"

#include <poll.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace desktop_test {

namespace {

using Clock = std::chrono::steady_clock;

// This version goes in XdndEnter's high byte, and it is the lowest XdndAware version find_target
// accepts.
constexpr std::uint32_t kVersion = 5;

// Holds XCB replies and events, which are malloc'd, and frees them with std::free.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// True when w is viewable, is not input-only, and (x, y) lies in its geometry including the border
// on both sides. Example: x 10, width 100, border 1 covers x 10 through 111. The coordinates are
// relative to w's parent, the root here.
bool viewable_at(xcb_connection_t* c, xcb_window_t w, int x, int y) {
    Reply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr), &std::free);
    if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE || attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
        return false;
    Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr),
                                        &std::free);
    return geo && x >= geo->x && y >= geo->y && x < geo->x + geo->width + 2 * geo->border_width &&
           y < geo->y + geo->height + 2 * geo->border_width;
}

// An empty list when the query fails; otherwise the server's stacking order, bottom first.
std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_window_t w) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr), &std::free);
    if (!tree) return {};
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    return {kids, kids + xcb_query_tree_children_length(tree.get())};
}

}  // namespace

pv::Result<std::unique_ptr<XdndSource>> XdndSource::open(const std::string& display, std::string uri_list,
                                                         std::vector<std::string> types) {
    auto x = platform::XcbConnection::open(display);
    if (!x.ok()) return std::move(x).error();
    const xcb_window_t window = xcb_generate_id((*x)->get());
    // PropertyChange is selected so that server_time receives the PropertyNotify it waits for.
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Created checked, so a failure is reported here before the window is used.
    if ((*x)->check(xcb_create_window_checked((*x)->get(), XCB_COPY_FROM_PARENT, window, (*x)->root(), -10,
                                              -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                              XCB_CW_EVENT_MASK, &events)) != 0)
        return pv::Error("cannot create the source's window");
    // The constructor is private, so the object is made with new inside this factory.
    std::unique_ptr<XdndSource> source(
        new XdndSource(std::move(*x), window, std::move(uri_list), std::move(types)));
    platform::XcbConnection& c = *source->x_;
    std::vector<std::uint32_t> atoms;
    for (const std::string& t : source->types_) atoms.push_back(c.atom(t));
    xcb_change_property(c.get(), XCB_PROP_MODE_REPLACE, window, c.atom("XdndTypeList"), XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
    // A real server time is taken before claiming the selection. The same time_ is later sent in
    // XdndPosition and XdndDrop.
    source->time_ = source->server_time();
    xcb_set_selection_owner(c.get(), window, c.atom("XdndSelection"), source->time_);
    xcb_flush(c.get());
    return source;
}

XdndSource::~XdndSource() {
    xcb_destroy_window(x_->get(), window_);
    xcb_flush(x_->get());
}

// Appending zero bytes leaves the property's data unchanged, but the server still sends a
// PropertyNotify that carries its current time. The wait blocks, and it drops any other events
// that arrive first. If the connection ends, it returns CURRENT_TIME.
std::uint32_t XdndSource::server_time() {
    const xcb_atom_t stamp = x_->atom("XDND_SOURCE_TIME");
    xcb_change_property(x_->get(), XCB_PROP_MODE_APPEND, window_, stamp, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(x_->get());
    while (xcb_generic_event_t* e = xcb_wait_for_event(x_->get())) {
        Reply<xcb_generic_event_t> hold(e, &std::free);
        // Masking with 0x7f clears the sent-event bit, so the event kind compares directly.
        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        if (p->window == window_ && p->atom == stamp) return p->time;
    }
    return XCB_CURRENT_TIME;
}

pv::Status XdndSource::find_target(int x, int y) {
    xcb_connection_t* c = x_->get();
    const xcb_atom_t wm_state = x_->atom("WM_STATE");
    const xcb_atom_t aware = x_->atom("XdndAware");
    const xcb_atom_t proxy = x_->atom("XdndProxy");
    // The topmost viewable child of the root there (children come bottom first).
    const std::vector<xcb_window_t> top = children(c, x_->root());
    xcb_window_t toplevel = XCB_WINDOW_NONE;
    // Walks the list from the top down and keeps the first viewable window that contains the
    // point.
    for (auto it = top.rbegin(); it != top.rend() && toplevel == XCB_WINDOW_NONE; ++it)
        if (viewable_at(c, *it, x, y)) toplevel = *it;
    if (toplevel == XCB_WINDOW_NONE) return pv::Error("no window there");
    // Its client: itself without a window manager, else the WM_STATE window below.
    xcb_window_t client = toplevel;
    // When the toplevel has no WM_STATE, the search goes breadth-first through up to three levels
    // below it. The first window with WM_STATE becomes the client, and the search stops after that
    // level. If none has WM_STATE, the toplevel stays the client.
    if (!x_->property(toplevel, wm_state, XCB_ATOM_ANY, 8)) {
        std::vector<xcb_window_t> level{toplevel};
        for (int depth = 0; depth < 3 && client == toplevel; ++depth) {
            std::vector<xcb_window_t> next;
            for (xcb_window_t w : level)
                for (xcb_window_t k : children(c, w)) {
                    if (client == toplevel && x_->property(k, wm_state, XCB_ATOM_ANY, 8)) client = k;
                    next.push_back(k);
                }
            level = std::move(next);
        }
    }
    // Its proxy, when the proxy names itself (else a leftover of a crash).
    xcb_window_t receiver = client;
    // The proxy is used only when the proxy window's own XdndProxy names itself. Otherwise the
    // messages go to the client.
    if (auto named = x_->property(client, proxy, XCB_ATOM_WINDOW, 4); named && !named->card32().empty()) {
        const xcb_window_t p = named->card32()[0];
        auto self = x_->property(p, proxy, XCB_ATOM_WINDOW, 4);
        if (self && !self->card32().empty() && self->card32()[0] == p) receiver = p;
    }
    auto version = x_->property(receiver, aware, XCB_ATOM_ATOM, 4);
    // Rejected when XdndAware is missing, empty, or below version 5.
    if (!version || version->card32().empty() || version->card32()[0] < kVersion)
        return pv::Error("the window there takes no drags of version 5");
    // Both fields change only on success; a failed call leaves the earlier target in place.
    target_ = client;
    receiver_ = receiver;
    return pv::ok();
}

// data32[0] holds the source window and l1 to l4 fill the other four slots. An empty event mask
// delivers the message to the client that created receiver_.
void XdndSource::send(xcb_atom_t type, std::uint32_t l1, std::uint32_t l2, std::uint32_t l3,
                      std::uint32_t l4) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = target_;  // the window under the pointer, whoever receives it
    e.type = type;
    e.data.data32[0] = window_;
    e.data.data32[1] = l1;
    e.data.data32[2] = l2;
    e.data.data32[3] = l3;
    e.data.data32[4] = l4;
    xcb_send_event(x_->get(), 0, receiver_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(x_->get());
}

pv::Result<bool> XdndSource::enter(int x, int y) {
    // Up to three types in the message; more are in XdndTypeList, and bit 0 says so.
    std::array<std::uint32_t, 3> first{};
    for (std::size_t i = 0; i < 3 && i < types_.size(); ++i) first[i] = x_->atom(types_[i]);
    // Example: the four file_types set bit 0, giving 0x05000001. Unused type slots stay 0, meaning
    // None.
    send(x_->atom("XdndEnter"), (kVersion << 24) | (types_.size() > 3 ? 1u : 0u), first[0], first[1],
         first[2]);
    return move(x, y);
}

pv::Result<bool> XdndSource::move(int x, int y) {
    // The root position is packed x high and y low. Example: (300, 200) becomes 0x012C00C8. Copy
    // is the only action offered.
    send(x_->atom("XdndPosition"), 0, (static_cast<std::uint32_t>(x) << 16) | static_cast<std::uint32_t>(y),
         time_, x_->atom("XdndActionCopy"));
    auto status = wait_for(x_->atom("XdndStatus"), std::chrono::seconds(10));
    if (!status) return pv::Error("no XdndStatus came");
    // Bit 0 of the status's second word says whether the target accepts.
    return (status->data.data32[1] & 1) != 0;
}

void XdndSource::leave() { send(x_->atom("XdndLeave"), 0, 0, 0, 0); }

pv::Result<bool> XdndSource::drop() {
    // Carries the same timestamp the selection was claimed with, so the target's conversion
    // request can use it.
    send(x_->atom("XdndDrop"), 0, time_, 0, 0);
    auto finished = wait_for(x_->atom("XdndFinished"), std::chrono::seconds(10));
    if (!finished) return pv::Error("no XdndFinished came");
    return (finished->data.data32[1] & 1) != 0;
}

// Reads events without blocking and serves selection requests as they come. It returns a client
// message only when the type matches and its first word is target_. Other events are dropped.
// Between rounds it sleeps up to 100 ms on the connection's descriptor, so the deadline can be
// overrun by about that much.
std::optional<xcb_client_message_event_t> XdndSource::wait_for(xcb_atom_t type,
                                                               std::chrono::seconds deadline) {
    const auto until = Clock::now() + deadline;
    xcb_connection_t* c = x_->get();
    while (Clock::now() < until) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            Reply<xcb_generic_event_t> hold(e, &std::free);
            const std::uint8_t kind = e->response_type & 0x7f;
            if (kind == XCB_SELECTION_REQUEST) {
                serve(*reinterpret_cast<const xcb_selection_request_event_t*>(e));
            } else if (kind == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
                if (m->type == type && m->data.data32[0] == target_) return *m;
            }
        }
        // Stops early once the connection is lost instead of waiting out the deadline.
        if (x_->lost()) return std::nullopt;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        (void)::poll(&fd, 1, 100);
    }
    return std::nullopt;
}

// The answer names property None unless the target is one served below, which tells the requestor
// the conversion was refused.
void XdndSource::serve(const xcb_selection_request_event_t& request) {
    xcb_connection_t* c = x_->get();
    xcb_selection_notify_event_t answer{};
    answer.response_type = XCB_SELECTION_NOTIFY;
    answer.time = request.time;
    answer.requestor = request.requestor;
    answer.selection = request.selection;
    answer.target = request.target;
    answer.property = XCB_ATOM_NONE;
    // A request with property None gets the target atom used as the property.
    const xcb_atom_t prop = request.property != XCB_ATOM_NONE ? request.property : request.target;
    if (request.target == x_->atom("text/uri-list")) {
        ++conversions_;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, prop, request.target, 8,
                            static_cast<std::uint32_t>(uri_list_.size()), uri_list_.data());
        answer.property = prop;
    } else if (request.target == x_->atom("TARGETS")) {
        // TARGETS lists itself first, then the offered types in order.
        std::vector<std::uint32_t> targets{x_->atom("TARGETS")};
        for (const std::string& t : types_) targets.push_back(x_->atom(t));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, prop, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(targets.size()), targets.data());
        answer.property = prop;
    }
    // The notification is sent in every case, refusals included, so the requestor is not left
    // waiting.
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&answer));
    xcb_flush(c);
}

}  // namespace desktop_test
