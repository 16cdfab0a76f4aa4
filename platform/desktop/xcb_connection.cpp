/*
 * Wraps one XCB connection. open picks the display, either named or from $DISPLAY, and its screen,
 * and the other members turn replies into plain values and free each reply they receive. atom and
 * property wait for the server's answer, so each call is a round trip. check turns a checked
 * request's outcome into 0, an X error code, or -1 for a broken connection.
 */
#include "platform/desktop/xcb_connection.h"

#include <cstdlib>
#include <cstring>

namespace platform {

std::vector<std::uint32_t> XProperty::card32() const {
    std::vector<std::uint32_t> out;
    // Trailing bytes that do not make a whole item are dropped: 10 bytes give 2 items.
    if (format != 32) return out;
    out.resize(bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

pv::Result<std::unique_ptr<XcbConnection>> XcbConnection::open(const std::string& display) {
    const char* name = display.empty() ? std::getenv("DISPLAY") : display.c_str();
    if (name == nullptr || *name == '\0') return pv::Error("no display found");
    int screen_no = 0;
    xcb_connection_t* c = xcb_connect(name, &screen_no);
    if (c == nullptr || xcb_connection_has_error(c) != 0) {
        if (c != nullptr) xcb_disconnect(c);
        return pv::Error("cannot open the X display " + std::string(name));
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // xcb_connect sets screen_no from the display name (":0.1" gives 1). The roots are walked that
    // many steps, and a number past the list fails below instead of reading beyond it.
    for (int i = 0; i < screen_no && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem <= 0 || it.data == nullptr) {
        xcb_disconnect(c);
        return pv::Error("cannot open the X display " + std::string(name));
    }
    // The screen points into the setup data, which belongs to the connection, so it is valid as
    // long as c_ is.
    return std::unique_ptr<XcbConnection>(new XcbConnection(c, it.data));
}

XcbConnection::~XcbConnection() { xcb_disconnect(c_); }

bool XcbConnection::lost() const { return xcb_connection_has_error(c_) != 0; }

xcb_atom_t XcbConnection::atom(std::string_view name) {
    // only_if_exists is 0, so the server creates the atom when it is missing.
    auto cookie = xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.data());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c_, cookie, nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}

std::optional<XProperty> XcbConnection::property(xcb_window_t window, xcb_atom_t prop, xcb_atom_t type,
                                                 std::uint32_t max_bytes) {
    // The length is asked in 4-byte units, rounded up: 5 bytes ask for 2 units, so up to 3 bytes
    // more than max_bytes can come back.
    auto cookie = xcb_get_property(c_, 0, window, prop, type, 0, (max_bytes + 3) / 4);
    xcb_generic_error_t* err = nullptr;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c_, cookie, &err);
    std::free(err);
    if (reply == nullptr) return std::nullopt;
    std::optional<XProperty> out;
    // A reply whose type is None means the property is not set, which reads as none, like a failed
    // request.
    if (reply->type != XCB_ATOM_NONE) {
        XProperty p;
        p.type = reply->type;
        p.format = reply->format;
        const int len = xcb_get_property_value_length(reply);
        const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply));
        if (len > 0 && data != nullptr) p.bytes.assign(data, data + len);
        out = std::move(p);
    }
    std::free(reply);
    return out;
}

int XcbConnection::check(xcb_void_cookie_t cookie) {
    xcb_generic_error_t* err = xcb_request_check(c_, cookie);
    // A null error counts as success only while the connection still stands.
    if (err == nullptr) return lost() ? -1 : 0;
    const int code = err->error_code;
    std::free(err);
    return code;
}

}  // namespace platform
