/*
 * Runs one overlay session on its own X connection. It finds the pointer's display, lists the
 * other programs' windows, captures the display with this program's windows painted over, then
 * lists the windows again to judge whether the picture is stable. The capture goes to the App as
 * one ShowCaptured message, which carries an error instead when any step before it fails. When
 * clicks are watched, the session shares an OverlayLink with the App and a reduced-motion watcher
 * thread. It then polls the link's target slot, the taken clicks and the window list until an
 * outcome, a deadline or the link's stop flag ends it.
 */
#include "app/show/session.h"

#include <unistd.h>

#include <thread>

#include "app/show/ring.h"
#include "app/show/shared_target.h"
#include "app/workers/spawn.h"
#include "os/screen_capture.h"
#include "os/show/desktop_watch.h"

namespace app::overlay {

namespace {

using Reason = show_overlay::OverlayEvent;

// Wall-clock milliseconds since the epoch; the loop compares this with the target's expires_ms.
double now_millis() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The ring is rebuilt at pulse 0, its base size, and clicks are tested against that box with the
// target's scale.
bool hits(const std::vector<os::ClickPoint>& clicks, const os::SharedTarget& t) {
    const show::OverlayRing ring =
        show::ring_rect(t.display, t.scale, windows::Rect{t.left, t.top, t.right, t.bottom}, 0);
    return os::any_point_near_window(
        clicks, os::ScreenBox{ring.ring.x0, ring.ring.y0, ring.ring.x1, ring.ring.y1}, t.scale);
}

}  // namespace

void run_session(OverlayRequest request, WorkerSender sender, const SessionOptions& options) {
    const std::string run_id = request.run_id, capture_id = request.capture_id;
    // Every early failure is reported as a ShowCaptured carrying the error, so the App's
    // show_captured still clears its pending marks.
    auto fail = [&](const pv::Error& error) {
        (void)sender.send(WorkerMessage::ShowCaptured{run_id, capture_id, pv::Error(error.message)});
    };
    auto connection = platform::XcbConnection::open(options.display);
    if (!connection.ok()) return fail(connection.error());
    platform::XcbConnection& x = **connection;
    // The program's own pid lets both snapshots and the painted-over list tell its windows apart
    // from other programs' windows.
    const auto own_pid = static_cast<std::uint32_t>(::getpid());

    // 1. The display and reduced motion; 2. the first snapshot.
    auto display = os::overlay::pointer_display(x, request.display);
    if (!display.ok()) return fail(display.error());
    const bool reduced = os::overlay::reduced_motion(x);
    auto first = os::overlay::list_desktop_windows(x, display->rect, own_pid);
    if (!first.ok()) return fail(first.error());

    // 3. The picture, with this program's own windows painted over flat
    // (the pill, the panel, the card, tips and menus): the AI sees only the
    // other programs, at their places on the screen.
    const os::DisplayRect& d = display->rect;
    auto own = os::overlay::own_windows(x, d, own_pid);
    if (!own.ok()) return fail(own.error());
    // The display is converted from x, y, width and height to corner bounds here; the loop below
    // converts window corners back to x, y, width and height.
    auto picture = os::capture_display(os::DisplayBounds{d.x, d.y, d.x + d.width, d.y + d.height});
    if (!picture.ok()) return fail(picture.error());
    std::vector<os::DisplayRect> left_out;
    for (const os::overlay::WindowSeen& w : *own)
        left_out.push_back({w.left, w.top, w.right - w.left, w.bottom - w.top});
    os::leave_out_windows(*picture, d, left_out);
    auto prepared = os::prepare_show_capture(*picture, d, display->scale);
    if (!prepared.ok()) return fail(prepared.error());

    // 4. Clicks are watched only without a note.
    std::optional<std::string> note = request.note;
    std::optional<os::overlay::ClickWatch> clicks;
    // A request that brings a note never watches clicks. When the click watch cannot start, the
    // kNoPointing note takes its place, so the capture is still sent but without an overlay.
    if (!note) {
        auto watch = os::overlay::ClickWatch::start(x);
        if (watch.ok()) {
            clicks = std::move(*watch);
        } else {
            note = std::string(os::overlay::kNoPointing);
        }
    }

    // 5. The link, and the reduced-motion watcher while clicks are watched.
    os::OverlayLink link;
    link.reduced_motion->store(reduced);
    if (clicks) {
        // The watcher gets copies of the link's stop and reduced-motion flags and runs until stop
        // is set.
        worker::spawn([stop = link.stop, flag = link.reduced_motion, name = options.display] {
            os::overlay::watch_reduced_motion(stop, flag, name);
        });
    }

    // 6. The second snapshot.
    auto second = os::overlay::list_desktop_windows(x, display->rect, own_pid);
    // Both the click watch and the watcher are stopped before the failure is reported, because no
    // capture will follow.
    if (!second.ok()) {
        if (clicks) clicks->stop(x);
        link.stop->store(true);
        return fail(second.error());
    }

    // 7. The picture goes to the App.
    os::ShowCapture out = std::move(*prepared);
    out.note = note;
    out.reduced_motion = reduced;
    // The picture counts as stable only when the window lists taken before and after it match. An
    // unstable capture makes the App ask the engine for show.again.
    out.stable = !os::overlay::differ(*first, *second);
    if (clicks) out.overlay = link;
    // Without watched clicks, or when the App can no longer be reached, there is nothing to watch,
    // so the watch and the watcher stop here. The overlay link is only handed over when clicks are
    // watched.
    if (!sender.send(WorkerMessage::ShowCaptured{run_id, capture_id, std::move(out)}) || !clicks) {
        if (clicks) clicks->stop(x);
        link.stop->store(true);
        return;
    }

    // 8. The watch loop.
    bool had_target = false;
    bool first_pass = true;
    auto last_snapshot = std::chrono::steady_clock::now();
    auto outcome = [&](Reason reason) {
        (void)sender.send(WorkerMessage::OverlayEvent{run_id, capture_id, reason});
    };
    // The App sets this flag when it replaces the overlay handle or ends the capture after a
    // change.
    while (!link.stop->load()) {
        const std::optional<os::SharedTarget> target = show::shared_target(*link.target);
        // Clicks are taken on every pass, so any pass that does not test them discards them.
        std::vector<os::ClickPoint> taken = clicks->take(x);
        // Clicks made before the ring was shown do not count.
        if (target && (!had_target || first_pass)) {
            had_target = true;
            first_pass = false;
            continue;
        }
        had_target = target.has_value();
        first_pass = false;
        // A click counts only before the target's deadline.
        if (target && now_millis() < target->expires_ms && hits(taken, *target)) {
            outcome(Reason::Clicked);
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        // With the defaults of 125 ms and 8 ms passes, the window list is read on about one pass
        // in sixteen.
        if (now - last_snapshot >= options.snapshot_every) {
            last_snapshot = now;
            auto seen = os::overlay::list_desktop_windows(x, display->rect, own_pid);
            if (!seen.ok()) {
                outcome(Reason::PointingLost);
                break;
            }
            // Each reading is compared with the first snapshot, not the previous one, so any drift
            // from the captured layout ends the session.
            if (os::overlay::differ(*first, *seen)) {
                outcome(Reason::Changed);
                break;
            }
        }
        // A passed deadline ends the loop without sending an outcome.
        if (target && now_millis() >= target->expires_ms) break;
        std::this_thread::sleep_for(options.pass);
    }
    // 9. The watcher goes on until the App sets the stop flag.
    clicks->stop(x);
}

void spawn_session(OverlayRequest request, WorkerSender sender) {
    // The lambda is mutable so the captured request and sender can be moved into run_session,
    // which runs with default options.
    worker::spawn([request = std::move(request), sender = std::move(sender)]() mutable {
        run_session(std::move(request), std::move(sender));
    });
}

}  // namespace app::overlay
