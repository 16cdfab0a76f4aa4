// What Show me asks the computer-use driver: the windows on a captured
// display (for the window watch) and the controls of the topmost of them (for
// the answer), over one driver session that is opened on first need, only
// while this engine's driver serves, and kept across the rounds of a guide.
//
//   tool               time limit  used by
//   list_windows       2 s         list_windows (the window watch, snapshots)
//   list_windows       4 s         collect_controls
//   get_window_state   4 s         collect_controls, for each of the first four windows
//   end_session        2 s         end
//
// A session that cannot be opened writes "pyrvane-engine: Show me couldn't
// reach Cua Driver: <error>" to standard error; the query then fails (the
// window listing) or gives no controls, and the next query tries again.
//
// Threads: used by the Show me worker alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "show/cua_session.h"
#include "show/geom.h"
#include "show/window_reader.h"

namespace show {

inline constexpr std::chrono::seconds kWatchCallLimit{2};
inline constexpr std::chrono::seconds kCollectCallLimit{4};
inline constexpr std::chrono::seconds kEndSessionLimit{2};
// Windows whose elements are asked for, front first.
inline constexpr std::size_t kAskedWindows = 4;

// The driver as the worker reaches it; tests put a fake in its place.
struct DriverAccess {
    std::function<bool()> serving;                         // this engine's driver serves
    std::function<pv::Result<cua::CuaSession>()> connect;  // opens a session
    std::function<cua::CuaReply(cua::CuaSession&, std::string_view, pv::json::Sorted,
                                std::chrono::nanoseconds)>
        call;  // one tool call within a time limit

    // computer::driver_serving, cua::connect and cua::call.
    static DriverAccess standard();
};

// The worker's one driver session and the queries over it.
class DriverLink {
public:
    DriverLink(DriverAccess access, std::function<void(std::string_view)> stderr_line);

    bool session_open() const { return session_.has_value(); }

    // Lets the session go without a word to the driver.
    void drop() { session_.reset(); }

    // Calls "end_session" (its outcome ignored), then lets the session go;
    // nothing when no session is open.
    void end();

    // The windows on `display` front first, as snapshots; none when there is
    // no session or the listing failed.
    std::optional<std::vector<WindowSnap>> list_windows(const model::Rect& display,
                                                        const std::vector<std::int64_t>& exclude_pids);

    // The control list of the capture; empty when the driver cannot be
    // reached. `current` is asked before anything and before each window: once
    // it says false the collection gives up (with an empty list at first,
    // later with the windows asked so far).
    std::vector<geom::Control> collect_controls(const geom::Capture& capture,
                                                const std::vector<std::int64_t>& exclude_pids,
                                                const std::function<bool()>& current);

private:
    cua::CuaSession* session();

    DriverAccess access_;
    std::function<void(std::string_view)> stderr_line_;
    std::optional<cua::CuaSession> session_;
};

}  // namespace show
