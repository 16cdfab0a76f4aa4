// [SECTION] Waiting for events
// [SECTION] Reading a property
// [SECTION] The reader
#include "platform/desktop/x11_selection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kChunkWords = 1u << 20;  // 4 MiB a GetProperty reply
constexpr std::string_view kTimestampProperty = "PYRVANE_SELECTION_TIME";

const pv::Error kLost("the X display stopped answering");

// [SECTION] Waiting for events

struct EventDeleter {
    void operator()(xcb_generic_event_t* e) const { std::free(e); }
};
using Event = std::unique_ptr<xcb_generic_event_t, EventDeleter>;

// The next event for which `wanted` holds, before `deadline`; other events
// are dropped. None when the deadline passes or the connection breaks.
Event wait_for(XcbConnection& x, Clock::time_point deadline,
               const std::function<bool(const xcb_generic_event_t&)>& wanted) {
    for (;;) {
        // Checked first, so that a stream of wanted events cannot outlast it.
        if (Clock::now() >= deadline) return nullptr;
        while (xcb_generic_event_t* raw = xcb_poll_for_event(x.get())) {
            Event e(raw);
            if (wanted(*e)) return e;
        }
        if (x.lost()) return nullptr;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) continue;
        pollfd pfd{xcb_get_file_descriptor(x.get()), POLLIN, 0};
        const int rc = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (rc < 0 && errno != EINTR) return nullptr;
    }
}

std::uint8_t kind(const xcb_generic_event_t& e) { return e.response_type & 0x7f; }

// [SECTION] Reading a property

struct Taken {
    bool present = false;  // the property was there
    SelectionData data;
};

// Reads `prop` of `window` whole, in chunks, and deletes it (the server
// deletes a property when a read with delete reaches its end). More than
// `limit` bytes fail with "<what> is too large".
pv::Result<Taken> take_property(XcbConnection& x, xcb_window_t window, xcb_atom_t prop, std::size_t limit,
                                const std::string& what) {
    Taken out;
    std::uint32_t offset = 0;  // in 32-bit units
    for (;;) {
        auto cookie =
            xcb_get_property(x.get(), 1, window, prop, XCB_GET_PROPERTY_TYPE_ANY, offset, kChunkWords);
        xcb_generic_error_t* err = nullptr;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(x.get(), cookie, &err);
        std::free(err);
        if (reply == nullptr) return kLost;
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> hold(reply, &std::free);
        if (reply->type == XCB_ATOM_NONE) return out;
        out.present = true;
        out.data.type = reply->type;
        out.data.format = reply->format;
        const int len = xcb_get_property_value_length(reply);
        const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply));
        if (len > 0 && bytes != nullptr) {
            if (out.data.bytes.size() + static_cast<std::size_t>(len) + reply->bytes_after > limit)
                return pv::Error(what + " is too large");
            out.data.bytes.insert(out.data.bytes.end(), bytes, bytes + len);
        }
        if (reply->bytes_after == 0) return out;
        // More to come: a chunk that ended early would loop for ever.
        if (len <= 0 || len % 4 != 0) return kLost;
        offset += static_cast<std::uint32_t>(len / 4);
    }
}

std::string atom_name(XcbConnection& x, xcb_get_atom_name_cookie_t cookie) {
    xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(x.get(), cookie, nullptr);
    if (reply == nullptr) return {};
    std::string name(xcb_get_atom_name_name(reply),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

}  // namespace

// [SECTION] The reader

pv::Result<std::unique_ptr<SelectionReader>> SelectionReader::open(XcbConnection& x,
                                                                   std::string_view selection) {
    const xcb_atom_t sel = x.atom(selection);
    const xcb_atom_t stamp = x.atom(kTimestampProperty);
    const xcb_atom_t incr = x.atom("INCR");
    if (sel == XCB_ATOM_NONE || stamp == XCB_ATOM_NONE || incr == XCB_ATOM_NONE) return kLost;
    const xcb_window_t window = xcb_generate_id(x.get());
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (x.check(xcb_create_window_checked(x.get(), XCB_COPY_FROM_PARENT, window, x.root(), 0, 0, 1, 1, 0,
                                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                          XCB_CW_EVENT_MASK, &events)) != 0)
        return pv::Error("cannot create a window for the selection");
    std::unique_ptr<SelectionReader> reader(new SelectionReader(x, window, sel));
    reader->incr_ = incr;

    // A server timestamp for the requests: appending nothing to a property
    // still reports a change, stamped with the server's time.
    xcb_change_property(x.get(), XCB_PROP_MODE_APPEND, window, stamp, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(x.get());
    Event e = wait_for(x, Clock::now() + std::chrono::seconds(2), [&](const xcb_generic_event_t& ev) {
        if (kind(ev) != XCB_PROPERTY_NOTIFY) return false;
        const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
        return p.window == window && p.atom == stamp;
    });
    if (!e) return kLost;
    reader->time_ = reinterpret_cast<const xcb_property_notify_event_t&>(*e).time;
    xcb_delete_property(x.get(), window, stamp);
    return reader;
}

SelectionReader::~SelectionReader() {
    xcb_destroy_window(x_.get(), window_);
    xcb_flush(x_.get());
}

bool SelectionReader::has_owner() {
    auto cookie = xcb_get_selection_owner(x_.get(), selection_);
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(x_.get(), cookie, nullptr);
    if (reply == nullptr) return false;
    const bool owned = reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

pv::Result<std::vector<std::string>> SelectionReader::targets(std::chrono::milliseconds deadline) {
    auto got = fetch("TARGETS", deadline);
    if (!got.ok()) return std::move(got).error();
    if (got->format != 32) return pv::Error("the owner sent no list of targets");
    std::vector<std::uint32_t> atoms(got->bytes.size() / 4);
    std::copy_n(got->bytes.data(), atoms.size() * 4, reinterpret_cast<std::uint8_t*>(atoms.data()));
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    cookies.reserve(atoms.size());
    for (std::uint32_t a : atoms) cookies.push_back(xcb_get_atom_name(x_.get(), a));
    std::vector<std::string> names;
    for (auto cookie : cookies) {
        std::string name = atom_name(x_, cookie);
        if (!name.empty()) names.push_back(std::move(name));
    }
    if (x_.lost()) return kLost;
    return names;
}

pv::Result<SelectionData> SelectionReader::fetch(std::string_view target,
                                                 std::chrono::milliseconds deadline) {
    const auto until = Clock::now() + deadline;
    const std::string name(target);
    const xcb_atom_t want = x_.atom(target);
    if (want == XCB_ATOM_NONE) return kLost;
    if (!has_owner()) return pv::Error("nobody owns the selection");
    // The property is named after the target (see the header).
    const xcb_atom_t prop = want;
    xcb_delete_property(x_.get(), window_, prop);
    xcb_convert_selection(x_.get(), window_, selection_, want, prop, time_);
    xcb_flush(x_.get());

    Event answer = wait_for(x_, until, [&](const xcb_generic_event_t& ev) {
        if (kind(ev) != XCB_SELECTION_NOTIFY) return false;
        const auto& s = reinterpret_cast<const xcb_selection_notify_event_t&>(ev);
        return s.requestor == window_ && s.selection == selection_ && s.target == want;
    });
    if (!answer) return x_.lost() ? kLost : pv::Error("no answer for " + name + " in time");
    if (reinterpret_cast<const xcb_selection_notify_event_t&>(*answer).property == XCB_ATOM_NONE)
        return pv::Error("the owner refused " + name);

    auto first = take_property(x_, window_, prop, kMaxBytes, name);
    if (!first.ok()) return std::move(first).error();
    if (!first->present) return pv::Error("the owner refused " + name);
    if (first->data.type != incr_) return std::move(first->data);

    // INCR: deleting the property (done by the read) asks for the first
    // chunk; each new value is one chunk, and an empty one ends the data.
    SelectionData data;
    data.incremental = true;
    for (;;) {
        Event change = wait_for(x_, until, [&](const xcb_generic_event_t& ev) {
            if (kind(ev) != XCB_PROPERTY_NOTIFY) return false;
            const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
            return p.window == window_ && p.atom == prop && p.state == XCB_PROPERTY_NEW_VALUE;
        });
        if (!change) return x_.lost() ? kLost : pv::Error(name + " did not arrive whole in time");
        auto chunk = take_property(x_, window_, prop, kMaxBytes - data.bytes.size(), name);
        if (!chunk.ok()) return std::move(chunk).error();
        if (!chunk->present) continue;  // a change we already read
        data.type = chunk->data.type;
        data.format = chunk->data.format;
        if (chunk->data.bytes.empty()) return data;
        data.bytes.insert(data.bytes.end(), chunk->data.bytes.begin(), chunk->data.bytes.end());
    }
}

}  // namespace platform
