/*
 * Keeps at most one driver session and runs the window queries over it. The session is opened
 * lazily through the DriverAccess functions, so tests can replace the driver. list_windows and
 * collect_controls both list the windows and filter them with windows_on_display. collect_controls
 * then asks for the state of the first kAskedWindows of those windows and passes their elements to
 * geom::build_controls. A failed tool call leaves the session open. Only a failed connect, drop or
 * end leaves no session.
 */
#include "show/driver_queries.h"

#include <utility>

#include "computer/driver_status.h"

namespace show {

namespace {

using pv::json::Sorted;

}  // namespace

// Each lambda forwards to the real function, so a copy of this struct holds no state of its own.
DriverAccess DriverAccess::standard() {
    DriverAccess a;
    a.serving = [] { return computer::driver_serving(); };
    a.connect = [] { return cua::connect(); };
    a.call = [](cua::CuaSession& s, std::string_view tool, Sorted args, std::chrono::nanoseconds limit) {
        return cua::call(s, tool, std::move(args), limit);
    };
    return a;
}

DriverLink::DriverLink(DriverAccess access, std::function<void(std::string_view)> stderr_line)
    : access_(std::move(access)), stderr_line_(std::move(stderr_line)) {}

// serving is asked only when no session is open, so an open session is reused even if the driver
// has since stopped serving.
cua::CuaSession* DriverLink::session() {
    if (session_) return &*session_;
    if (!access_.serving()) return nullptr;
    // After a failure session_ stays empty, so the next query tries to connect again and logs
    // again.
    pv::Result<cua::CuaSession> opened = access_.connect();
    if (!opened.ok()) {
        stderr_line_("pyrvane-engine: Show me couldn't reach Cua Driver: " + opened.error().full_text());
        return nullptr;
    }
    session_.emplace(std::move(opened).value());
    return &*session_;
}

void DriverLink::end() {
    if (!session_) return;
    (void)access_.call(*session_, "end_session", Sorted::object(), kEndSessionLimit);
    session_.reset();
}

std::optional<std::vector<WindowSnap>> DriverLink::list_windows(
    const model::Rect& display, const std::vector<std::int64_t>& exclude_pids) {
    cua::CuaSession* s = session();
    if (s == nullptr) return std::nullopt;
    // A failed listing returns nullopt but keeps the session for the next query.
    cua::CuaReply reply = access_.call(*s, "list_windows", Sorted::object(), kWatchCallLimit);
    if (!reply.ok()) return std::nullopt;
    std::vector<WindowSnap> out;
    for (const DriverWindow& w : windows_on_display(*reply, display, exclude_pids))
        out.push_back(WindowSnap{w.window_id, bounds_of(w)});
    return out;
}

std::vector<geom::Control> DriverLink::collect_controls(const geom::Capture& capture,
                                                        const std::vector<std::int64_t>& exclude_pids,
                                                        const std::function<bool()>& current) {
    // current is checked before any driver traffic, so a stale capture costs no call.
    if (!current()) return {};
    cua::CuaSession* s = session();
    if (s == nullptr) return {};
    cua::CuaReply listing = access_.call(*s, "list_windows", Sorted::object(), kCollectCallLimit);
    if (!listing.ok()) return {};
    std::vector<DriverWindow> windows = windows_on_display(*listing, capture.display, exclude_pids);
    std::vector<geom::AskedWindow> asked;
    // With six listed windows only indices 0 to 3 are asked. A false from current stops before the
    // next request, and the windows already asked are kept.
    for (std::size_t i = 0; i < windows.size() && i < kAskedWindows; ++i) {
        if (!current()) break;
        // No screenshot is requested, and the element count is capped at 400 for each window.
        Sorted args = {{"pid", windows[i].pid},
                       {"window_id", windows[i].window_id},
                       {"tree_format", "elements"},
                       {"include_screenshot", false},
                       {"max_elements", 400}};
        cua::CuaReply state = access_.call(*s, "get_window_state", std::move(args), kCollectCallLimit);
        // A window whose state call failed is still added, with no elements; build_controls still
        // uses its bounds to cover controls of the windows below it.
        geom::AskedWindow a{windows[i], {}};
        if (state.ok() && state->is_object()) {
            auto it = state->find("elements");
            if (it != state->end()) a.elements = read_elements(*it);
        }
        asked.push_back(std::move(a));
    }
    // A list cut short by current is still built from the windows asked so far.
    return geom::build_controls(capture, std::move(asked));
}

}  // namespace show
