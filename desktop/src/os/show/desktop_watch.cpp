/*
 * Observes the X desktop for the Show me overlay through an XCB connection it is given. It picks
 * the display from the monitors and the pointer, with the scale taken from Xft.dpi. It lists
 * viewable windows, either other processes' or this one's, sending every request for all windows
 * before reading any reply. ClickWatch selects XInput 2 raw button presses on the root window, and
 * take() drains them without blocking, at the pointer's current position. Reduced motion comes
 * from parsing the XSETTINGS manager's property, and a watcher thread rereads it every 2 s on its
 * own connection.
 */
#include "os/show/desktop_watch.h"

#include <unistd.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/desktop/x11_screen.h"

namespace os {

bool any_point_near_window(std::span<const ClickPoint> clicks, const ScreenBox& ring, float scale) {
    // The margin scales with the display. At scale 1.5 it grows by 24, so with ring.left = 100 a
    // click at x = 76 hits and one at 75.9 misses.
    const float grow = 16 * scale;
    for (const ClickPoint& p : clicks) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        if (p.x >= ring.left - grow && p.x <= ring.right + grow && p.y >= ring.top - grow &&
            p.y <= ring.bottom + grow)
            return true;
    }
    return false;
}

namespace overlay {

namespace {

// Owns one malloc'd xcb reply and releases it with std::free when it leaves scope, which is how
// xcb replies must be freed. It may hold null.
template <typename T>
struct Freed {
    T* p = nullptr;
    ~Freed() { std::free(p); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

DisplayRect rect_of(const platform::XRect& r) {
    return DisplayRect{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                       static_cast<float>(r.height)};
}

// Xft.dpi from the root's RESOURCE_MANAGER; none when unset or unreadable.
std::optional<double> xft_dpi(platform::XcbConnection& x) {
    auto resources = x.property(x.root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING);
    if (!resources) return std::nullopt;
    const std::string text = resources->text();
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        // Only the first "Xft.dpi:" line decides, even when its value is unusable. strtod skips
        // the blank after the colon, so "Xft.dpi:\t144" gives 144.
        if (line.starts_with("Xft.dpi:")) {
            std::string value(line.substr(8));
            char* stop = nullptr;
            double dpi = std::strtod(value.c_str(), &stop);
            // A value that parses to nothing, to infinity or to zero or less gives no DPI, and the
            // display then falls back to 96.
            if (stop != value.c_str() && std::isfinite(dpi) && dpi > 0) return dpi;
            return std::nullopt;
        }
        at = end + 1;
    }
    return std::nullopt;
}

// Finds the index of the screen whose root is this connection's root, used to name the
// _XSETTINGS_S selection. It falls back to 0 when none matches.
int screen_number(platform::XcbConnection& x) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(x.get()));
    for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it))
        if (it.data->root == x.root()) return i;
    return 0;
}

}  // namespace

pv::Result<Display> pointer_display(platform::XcbConnection& x, const std::optional<DisplayRect>& wanted) {
    const std::vector<platform::XMonitor> monitors = platform::x11_monitors(x);
    // The pointer is needed even when a display is wanted, so a pointer failure returns kNoPointer
    // in both cases.
    auto pointer = platform::x11_pointer(x);
    if (!pointer) return pv::Error(std::string(kNoPointer));
    std::optional<DisplayRect> chosen;
    if (wanted) {
        // A wanted rectangle must equal some monitor's area exactly, and float equality is used. A
        // monitor that moved or resized leads to kDisplayGone.
        for (const auto& m : monitors)
            if (rect_of(m.area) == *wanted) chosen = *wanted;
    } else {
        for (const auto& m : monitors) {
            const auto& a = m.area;
            // Edges count as inside, so a pointer on the shared border of two monitors picks the
            // earlier one in the list.
            if (pointer->first >= a.x && pointer->first <= a.x + a.width && pointer->second >= a.y &&
                pointer->second <= a.y + a.height) {
                chosen = rect_of(a);
                break;
            }
        }
        // A pointer outside every monitor falls back to the first monitor. An empty monitor list
        // leaves nothing chosen.
        if (!chosen && !monitors.empty()) chosen = rect_of(monitors.front().area);
    }
    if (!chosen) return pv::Error(std::string(kDisplayGone));
    auto dpi = xft_dpi(x);
    // Connection loss during any of the reads above is reported as kNoScale.
    if (x.lost()) return pv::Error(std::string(kNoScale));
    // An Xft.dpi of 144 gives scale 1.5. An unset value gives 96/96 = 1.
    return Display{*chosen, static_cast<float>(dpi.value_or(96.0) / 96.0)};
}

bool differ(const DesktopSnapshot& a, const DesktopSnapshot& b) {
    if (!(a.display.rect == b.display.rect) || a.display.scale != b.display.scale) return true;
    // Vector equality compares each window's edges and handle in order, so a restacking also
    // counts as a change.
    if (a.windows != b.windows) return true;
    // A foreground change counts only when both snapshots have another program's window in front.
    // Focus moving to or from this program's windows is not a change.
    return a.foreground_foreign && b.foreground_foreign && a.foreground != b.foreground;
}

namespace {

std::optional<std::uint32_t> pid_of(xcb_get_property_reply_t* reply) {
    // The length is in bytes, so at least one 32-bit value must be present. A missing pid gives
    // none, which never equals own_pid.
    if (reply == nullptr || reply->format != 32 || xcb_get_property_value_length(reply) < 4)
        return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
}

enum class Whose : std::uint8_t { Others, Own };

// The viewable windows touching the display, top first, of other processes
// or of this one (see list_desktop_windows).
pv::Result<std::vector<WindowSeen>> viewable_windows(platform::XcbConnection& x, const DisplayRect& d,
                                                     std::uint32_t own_pid, Whose whose) {
    xcb_connection_t* c = x.get();
    const xcb_atom_t stacking_atom = x.atom("_NET_CLIENT_LIST_STACKING");
    const xcb_atom_t pid_atom = x.atom("_NET_WM_PID");
    const xcb_atom_t state_atom = x.atom("_NET_WM_STATE");
    const xcb_atom_t hidden_atom = x.atom("_NET_WM_STATE_HIDDEN");

    // Bottom first, as the server lists them. The window manager's list
    // leaves out the windows it does not manage (this program's tips, menus
    // and pill among them), so this program's own are also looked for among
    // the root's children.
    std::vector<xcb_window_t> order;
    const auto stacking = x.property(x.root(), stacking_atom, XCB_ATOM_WINDOW);
    // Without a 32-bit _NET_CLIENT_LIST_STACKING the window manager's list is treated as absent,
    // and the root's children are used instead.
    const bool managed = stacking && stacking->format == 32;
    if (managed) {
        for (std::uint32_t w : stacking->card32()) order.push_back(w);
    }
    if (!managed || whose == Whose::Own) {
        Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, x.root()), nullptr)};
        if (!tree) return pv::Error(std::string(kNoWindows));
        const xcb_window_t* children = xcb_query_tree_children(tree.p);
        for (int i = 0; i < xcb_query_tree_children_length(tree.p); ++i) {
            // Root children already in the managed list are skipped. The rest go after the managed
            // ones, so they rank above them once the order is reversed.
            if (std::find(order.begin(), order.end(), children[i]) == order.end())
                order.push_back(children[i]);
        }
    }

    // Every question about every window first, then the answers.
    struct Asked {
        xcb_window_t w;
        xcb_get_window_attributes_cookie_t attrs;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_property_cookie_t pid;
        xcb_get_property_cookie_t state;
    };
    std::vector<Asked> asked;
    asked.reserve(order.size());
    // Walking the bottom-first order backwards makes asked, and so the result, top first. Every
    // request goes out before any reply is awaited.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const xcb_window_t w = *it;
        asked.push_back({w, xcb_get_window_attributes(c, w), xcb_get_geometry(c, w),
                         xcb_translate_coordinates(c, w, x.root(), 0, 0),
                         xcb_get_property(c, 0, w, pid_atom, XCB_ATOM_CARDINAL, 0, 1),
                         xcb_get_property(c, 0, w, state_atom, XCB_ATOM_ATOM, 0, 64)});
    }

    std::vector<WindowSeen> windows;
    for (const Asked& a : asked) {
        // All five replies are read before any check, so no reply is left unclaimed on the
        // connection when a window is skipped.
        Freed<xcb_get_window_attributes_reply_t> attrs{xcb_get_window_attributes_reply(c, a.attrs, nullptr)};
        Freed<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(c, a.geometry, nullptr)};
        Freed<xcb_translate_coordinates_reply_t> origin{
            xcb_translate_coordinates_reply(c, a.origin, nullptr)};
        Freed<xcb_get_property_reply_t> pid{xcb_get_property_reply(c, a.pid, nullptr)};
        Freed<xcb_get_property_reply_t> state{xcb_get_property_reply(c, a.state, nullptr)};
        // A window gone meanwhile has no answers.
        if (!attrs || !geometry || !origin) continue;
        if (attrs->map_state != XCB_MAP_STATE_VIEWABLE || attrs->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        // A window is kept only when whether it is this process's matches whose. A window with no
        // pid is another's, so own_windows drops it.
        if ((pid_of(pid.p) == own_pid) != (whose == Whose::Own)) continue;
        // The state property is read up to 64 atoms. A window carrying _NET_WM_STATE_HIDDEN
        // anywhere in it is skipped.
        if (state && state->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(state.p));
            const int n = xcb_get_property_value_length(state.p) / 4;
            bool hidden = false;
            for (int i = 0; i < n; ++i) hidden = hidden || atoms[i] == hidden_atom;
            if (hidden) continue;
        }
        if (geometry->width == 0 || geometry->height == 0) continue;
        // An origin of (10, 20) with size 300 x 200 gives edges 10, 20, 310, 220 in root
        // coordinates.
        WindowSeen seen{static_cast<float>(origin->dst_x), static_cast<float>(origin->dst_y),
                        static_cast<float>(origin->dst_x + geometry->width),
                        static_cast<float>(origin->dst_y + geometry->height), a.w};
        // Edges touching the display count, so a window ending exactly at the display's left edge
        // is kept.
        if (seen.right < d.x || seen.left > d.x + d.width || seen.bottom < d.y || seen.top > d.y + d.height)
            continue;
        windows.push_back(seen);
    }
    // A connection lost during the replies fails the whole list, rather than giving a partial one.
    if (x.lost()) return pv::Error(std::string(kNoWindows));
    return windows;
}

}  // namespace

pv::Result<DesktopSnapshot> list_desktop_windows(platform::XcbConnection& x, const DisplayRect& display,
                                                 std::uint32_t own_pid) {
    // Passing the rectangle as the wanted display makes a monitor that changed fail with
    // kDisplayGone.
    auto resolved = pointer_display(x, display);
    if (!resolved.ok()) return resolved.error();
    xcb_connection_t* c = x.get();
    DesktopSnapshot snap;
    snap.display = *resolved;
    snap.windows = PV_TRY(viewable_windows(x, resolved->rect, own_pid, Whose::Others));
    const xcb_atom_t pid_atom = x.atom("_NET_WM_PID");
    // _NET_ACTIVE_WINDOW is optional. Without it, or when it holds None, foreground_foreign stays
    // false.
    Freed<xcb_get_property_reply_t> active{xcb_get_property_reply(
        c, xcb_get_property(c, 0, x.root(), x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr)};
    if (x.lost()) return pv::Error(std::string(kNoWindows));
    if (active && active->format == 32 && xcb_get_property_value_length(active.p) >= 4) {
        snap.foreground = *static_cast<const std::uint32_t*>(xcb_get_property_value(active.p));
        if (snap.foreground != XCB_WINDOW_NONE) {
            Freed<xcb_get_property_reply_t> pid{xcb_get_property_reply(
                c, xcb_get_property(c, 0, snap.foreground, pid_atom, XCB_ATOM_CARDINAL, 0, 1), nullptr)};
            // An active window without a pid counts as another program's.
            snap.foreground_foreign = pid_of(pid.p) != own_pid;
        }
    }
    return snap;
}

pv::Result<std::vector<WindowSeen>> own_windows(platform::XcbConnection& x, const DisplayRect& display,
                                                std::uint32_t own_pid) {
    return viewable_windows(x, display, own_pid, Whose::Own);
}

pv::Result<ClickWatch> ClickWatch::start(platform::XcbConnection& x) {
    xcb_connection_t* c = x.get();
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_input_id);
    // xcb_get_extension_data has already asked the server whether XInput is present, so a missing
    // extension fails here without any XInput request.
    if (ext == nullptr || !ext->present) return pv::Error("the X server has no XInput extension");
    Freed<xcb_input_xi_query_version_reply_t> version{
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr)};
    // Version 2.2 is asked for, and any 2.x answer is accepted.
    if (!version || version->major_version < 2) return pv::Error("the X server has no XInput 2");
    // An event mask header followed by one 32-bit mask word, matching mask_len 1 in the header.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } selected{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    // The checked request makes a refusal from the server show up here instead of as a later error
    // event.
    if (x.check(xcb_input_xi_select_events_checked(c, x.root(), 1, &selected.head)) != 0)
        return pv::Error("the X server refused the button events");
    return ClickWatch(ext->major_opcode);
}

std::vector<ClickPoint> ClickWatch::take(platform::XcbConnection& x) {
    xcb_connection_t* c = x.get();
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        Freed<xcb_generic_event_t> held{event};
        // The mask clears the bit set on events sent by other clients. Only XInput's generic
        // events matter, and every other event is read and discarded.
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC) continue;
        const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (ge->extension != opcode_ || ge->event_type != XCB_INPUT_RAW_BUTTON_PRESS) continue;
        const auto* press = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
        // Only buttons 1 and 3 are kept, so wheel steps (4 to 7) and the middle button are
        // ignored.
        if (press->detail != 1 && press->detail != 3) continue;
        // Past 32 queued presses, further presses are dropped while the events are still drained.
        if (queue_.size() >= kMaxQueued) continue;  // lost
        // The position is the pointer's when the event is read, not when the button went down. A
        // press is dropped when the pointer cannot be read.
        if (auto at = platform::x11_pointer(x))
            queue_.push_back({static_cast<float>(at->first), static_cast<float>(at->second)});
    }
    return std::exchange(queue_, {});
}

// An empty mask deselects the raw presses. The flush is needed because this unchecked request
// would otherwise stay in xcb's buffer.
void ClickWatch::stop(platform::XcbConnection& x) {
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } none{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, 0};
    xcb_input_xi_select_events(x.get(), x.root(), 1, &none.head);
    xcb_flush(x.get());
}

std::optional<std::int32_t> xsettings_animations(std::span<const std::uint8_t> data) {
    // The header is a byte-order byte, 3 pad bytes, a 4-byte serial and a 4-byte setting count at
    // offset 8. A first byte of 1 means most significant byte first.
    if (data.size() < 12) return std::nullopt;
    const bool msb = data[0] == 1;
    std::size_t at = 0;
    // Reads an unsigned value of 2 or 4 bytes at at, in the data's byte order. It advances at, or
    // gives none when the value would run past the end.
    auto card = [&](std::size_t bytes) -> std::optional<std::uint32_t> {
        if (at + bytes > data.size()) return std::nullopt;
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            const std::uint32_t b = data[at + i];
            v |= msb ? b << (8 * (bytes - 1 - i)) : b << (8 * i);
        }
        at += bytes;
        return v;
    };
    // Rounds up to a multiple of 4, for example 5 to 8 and 20 to 20.
    auto pad4 = [](std::size_t n) { return (n + 3) & ~std::size_t{3}; };
    at = 8;
    auto count = card(4);
    if (!count) return std::nullopt;
    for (std::uint32_t i = 0; i < *count; ++i) {
        if (at + 4 > data.size()) return std::nullopt;
        const std::uint8_t type = data[at];
        // Skips the type byte and one pad byte.
        at += 2;
        auto name_len = card(2);
        // Names are padded to 4 bytes. "Gtk/EnableAnimations" is 20 bytes long and takes exactly
        // 20.
        if (!name_len || at + pad4(*name_len) > data.size()) return std::nullopt;
        std::string_view name(reinterpret_cast<const char*>(data.data() + at), *name_len);
        at += pad4(*name_len);
        if (!card(4)) return std::nullopt;  // the last change's serial
        // Type 0 is an integer, 1 a string (4-byte length, then padded bytes) and 2 a colour (8
        // bytes). Any other type stops the parse, because its size is unknown.
        if (type == 0) {
            auto value = card(4);
            if (!value) return std::nullopt;
            // The first matching integer decides. The value is reinterpreted as signed.
            if (name == "Gtk/EnableAnimations") return static_cast<std::int32_t>(*value);
        } else if (type == 1) {
            auto len = card(4);
            if (!len || at + pad4(*len) > data.size()) return std::nullopt;
            at += pad4(*len);
        } else if (type == 2) {
            if (at + 8 > data.size()) return std::nullopt;
            at += 8;
        } else {
            return std::nullopt;
        }
    }
    // Running through every setting without the name gives none.
    return std::nullopt;
}

bool reduced_motion(platform::XcbConnection& x) {
    xcb_connection_t* c = x.get();
    // The XSETTINGS manager owns the _XSETTINGS_S<n> selection for this screen. No owner means
    // reduced motion.
    const xcb_atom_t selection = x.atom("_XSETTINGS_S" + std::to_string(screen_number(x)));
    Freed<xcb_get_selection_owner_reply_t> owner{
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr)};
    if (!owner || owner->owner == XCB_WINDOW_NONE) return true;
    const xcb_atom_t settings = x.atom("_XSETTINGS_SETTINGS");
    auto data = x.property(owner->owner, settings, XCB_ATOM_ANY);
    // The property must hold 8-bit data. Any other format, like a missing property, is taken as
    // reduced motion.
    if (!data || data->format != 8) return true;
    auto animations = xsettings_animations(data->bytes);
    // A missing value and a value of 0 both mean reduced motion. Any other integer means
    // animations are allowed.
    return !animations || *animations == 0;
}

void watch_reduced_motion(std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<bool>> flag,
                          std::string display) {
    // The display string chooses the X display this thread opens, with its own connection separate
    // from the session's.
    auto x = platform::XcbConnection::open(display);
    while (true) {
        // Ten 200 ms sleeps make the 2 s period, with stop checked before each. The first read
        // comes only after the first 2 s.
        for (int i = 0; i < 10; ++i) {
            if (stop->load()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (stop->load()) return;
        // Only a lost connection is opened again. While no connection is open, the flag is set to
        // true.
        if (x.ok() && (*x)->lost()) x = platform::XcbConnection::open(display);
        flag->store(!x.ok() || reduced_motion(**x));
    }
}

}  // namespace overlay

}  // namespace os
