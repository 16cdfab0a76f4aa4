// The answer of a round applied to the guide: an error, a verdict that the
// control is not visible, the end of the goal, or a target on the screen with
// the decision whether the engine watches the windows while it is shown.
#include <algorithm>
#include <cstdlib>

#include "runtime/spawn.h"
#include "show/guide_worker.h"
#include "show/show_events.h"

namespace show {

using runtime::EngineEvent;

namespace {

EngineEvent with(std::string_view key, EngineEvent value) {
    EngineEvent extra = EngineEvent::object();
    extra[std::string(key)] = std::move(value);
    return extra;
}

}  // namespace

void GuideWorker::apply_answer(const Answer& answer) {
    Guide& g = *guide_;
    if (answer.goal_id) g.goal_id = answer.goal_id;
    if (answer.error) {
        g.phase = GuidePhase::resolved;
        emit_state("failed", with("message", *answer.error));
        return;
    }
    switch (answer.guidance.kind) {
        case Guidance::Kind::unusable:
            g.phase = GuidePhase::resolved;
            emit_state("notVisible", with("reason", "bad_answer"));
            return;
        case Guidance::Kind::not_visible:
            g.phase = GuidePhase::resolved;
            emit_state("notVisible");
            return;
        case Guidance::Kind::finished:
            g.phase = GuidePhase::resolved;
            emit_state("hide");
            emit_state("finished");
            return;
        case Guidance::Kind::target: break;
    }
    if (!g.capture) {  // the asking phase is reached only through an accepted capture
        runtime::write_stderr_line("pyrvane-engine: asked with a capture");
        std::abort();
    }
    // A target that cannot be put on the captured picture is not shown: the
    // desktop draws the image box in picture pixels, so a screen rectangle
    // in its place would point at the wrong spot.
    std::optional<model::Rect> screen = geom::check_box(*g.capture, g.controls, answer.guidance.target);
    std::optional<model::Rect> image = screen ? geom::to_picture(*g.capture, *screen) : std::nullopt;
    if (!image) {
        g.phase = GuidePhase::resolved;
        emit_state("notVisible", with("reason", "bad_answer"));
        return;
    }
    if (!answer.instruction.empty()) g.pending_instruction = answer.instruction;
    g.phase = GuidePhase::showing;

    bool live = false;
    if (g.marked_only) {
        live = false;
    } else if (g.watched_by_app) {
        live = true;
    } else {
        const bool is_control_frame = std::any_of(g.controls.begin(), g.controls.end(),
                                                  [&](const geom::Control& c) { return c.frame == *screen; });
        if (!is_control_frame || controls_unchanged()) {
            take_snapshot();
            live = true;
        }
    }
    g.last_activity = deps_.clock->now();

    const std::uint64_t now = deps_.clock->unix_millis();
    EngineEvent target = EngineEvent::object();
    target["image"] = rounded_box(*image);
    EngineEvent extra = EngineEvent::object();
    extra["target"] = std::move(target);
    extra["live"] = live;
    extra["issuedAt"] = now;
    extra["expiresAt"] = now + kTargetLifetimeMs;
    emit_state("showing", std::move(extra));
}

bool GuideWorker::controls_unchanged() {
    const Guide& g = *guide_;
    std::vector<geom::Control> again =
        link_.collect_controls(*g.capture, g.exclude_pids, [this] { return current(); });
    return again == g.controls;
}

void GuideWorker::take_snapshot() {
    if (!current()) return;
    Guide& g = *guide_;
    std::optional<std::vector<WindowSnap>> windows = link_.list_windows(g.capture->display, g.exclude_pids);
    if (windows)
        g.snapshot = WindowSnapshot{std::move(*windows), g.capture->display};
    else
        g.snapshot.reset();
}

}  // namespace show
