// Show me's worker results: the capture the engine asked for, what the
// overlay saw, and the AI's answer for one round. Each is checked against
// the current run, capture (and round) and the round's cancel flag, and ends
// with one Show me line to the engine, written without a request id.
#include "app/workers/results.h"

#include <unistd.h>

namespace app::results {

using pv::json::Value;

namespace {

// A result belongs to the run only while its run and capture ids both match and the run's cancel
// flag is still clear.
bool current(const App& app, const std::string& run_id, const std::string& capture_id) {
    return app.show_me.run_id == run_id && app.show_me.capture_id == capture_id &&
           !app.show_me.cancel->load();
}

// Overwrites the first member with this key in place, or appends one when there is none.
void set_member(Value& object, std::string_view key, Value value) {
    for (auto& member : object.members()) {
        if (member.key == key) {
            member.value = std::move(value);
            return;
        }
    }
    object.members().push_back({std::string(key), std::move(value), {}});
}

// A failure to write to the engine is not shown here: its death is.
void write(App& app, Value line) { (void)app.engine->write_line(line); }

// Coordinates go to the engine as JSON f64 numbers.
Value number(float f) { return Value::f64(static_cast<double>(f)); }

}  // namespace

void show_captured(App& app, WorkerMessage::ShowCaptured& m) {
    if (!current(app, m.run_id, m.capture_id)) {
        // Nobody will stop a stale capture's session: it stops now.
        if (m.result.ok() && m.result->overlay && m.result->overlay->stop)
            m.result->overlay->stop->store(true);
        return;
    }
    ShowMeRun& run = app.show_me;
    // Pending state is cleared before the result is checked, so a failed capture also leaves
    // nothing pending.
    app.windows.capture.capture_pending = false;
    app.windows.capture.pending = nullptr;
    run.capture_pending = false;
    run.capture_requested = false;
    if (!m.result.ok()) {
        app.set_show_me_failed(m.result.error().message);
        return;
    }
    os::ShowCapture& capture = *m.result;
    run.display = capture.display;
    run.display_scale = capture.scale;
    // An unstable capture keeps the display but not the picture; the engine is asked to capture
    // again.
    if (!capture.stable) {
        // The session watches nothing for a picture that was not kept.
        if (capture.overlay && capture.overlay->stop) capture.overlay->stop->store(true);
        write(app, Value::object(
                       {{"type", Value::string("show.again"), {}}, {"runId", Value::string(m.run_id), {}}}));
        return;
    }
    run.picture = std::move(capture.png);
    run.guide_picture = std::move(capture.rgba);
    // The version is bumped so readers of the picture can tell it changed.
    ++run.picture_version;
    run.reduced_motion = capture.reduced_motion;
    run.capture_note = std::move(capture.note);
    run.image_width = capture.width;
    run.image_height = capture.height;
    // Replacing the link stops the earlier overlay session.
    run.release_overlay();
    run.overlay = std::move(capture.overlay);
    // Whether an overlay session came with the capture; without one the engine is told markedOnly
    // and that the app does not watch the screen.
    bool watches = run.overlay.has_value();
    const os::DisplayRect& d = capture.display;
    Value display = Value::object({{"x", number(d.x), {}},
                                   {"y", number(d.y), {}},
                                   {"w", number(d.width), {}},
                                   {"h", number(d.height), {}}});
    write(app, Value::object(
                   {{"type", Value::string("show.captured"), {}},
                    {"runId", Value::string(m.run_id), {}},
                    {"step", Value::u64(run.step), {}},
                    {"display", std::move(display), {}},
                    {"imageWidth", Value::u64(run.image_width), {}},
                    {"imageHeight", Value::u64(run.image_height), {}},
                    {"captureId", Value::string(m.capture_id), {}},
                    {"excludePids", Value::array({Value::u64(static_cast<std::uint64_t>(::getpid()))}), {}},
                    {"markedOnly", Value::boolean(!watches), {}},
                    {"appWatchesScreen", Value::boolean(watches), {}}}));
}

void overlay_event(App& app, WorkerMessage::OverlayEvent& m) {
    ShowMeRun& run = app.show_me;
    // Each capture reports at most once: `reported` is reset only when a new capture is asked for,
    // and nothing is reported while the next step is already scheduled.
    if (!current(app, m.run_id, m.capture_id) || run.next_at || run.reported) return;
    app.hide_window_by_title();
    run.reported = true;
    if (m.event == show_overlay::OverlayEvent::Clicked) {
        // A click schedules the next step 1 s later and marks the guide live; the overlay stays up
        // until then.
        run.next_at = app.clock().now() + std::chrono::seconds(1);
        if (app.model.guide && app.model.guide->is_object())
            set_member(*app.model.guide, "live", Value::boolean(true));
        return;
    }
    run.release_overlay();
    run.cancel->store(true);
    // Any other event drops the overlay and cancels the round; losing the pointer also leaves a
    // note that the next capture request carries.
    if (m.event == show_overlay::OverlayEvent::PointingLost) run.overlay_note = std::string(kPointingLost);
    write(app, Value::object({{"type", Value::string("show.changed"), {}},
                              {"runId", Value::string(m.run_id), {}},
                              {"captureId", Value::string(m.capture_id), {}},
                              {"step", Value::u64(run.step), {}}}));
}

void show_answer(App& app, WorkerMessage::ShowAnswer& m) {
    ShowMeRun& run = app.show_me;
    // The answer must also belong to the current round, so answers from earlier rounds of the same
    // capture are dropped.
    if (!current(app, m.run_id, m.capture_id) || m.round != run.round) return;
    const Value* instruction = m.answer.is_object() ? m.answer.find("instruction") : nullptr;
    // A missing or non-string instruction becomes empty.
    run.instruction = instruction && instruction->is_string() ? instruction->as_string() : std::string();
    const Value* via = m.answer.is_object() ? m.answer.find("via") : nullptr;
    run.via = via && via->is_string() ? std::optional<std::string>(via->as_string()) : std::nullopt;
    run.fix = m.failure ? model::fix_for_ask_failure(*m.failure) : std::nullopt;
    // For this fix with no instruction, the guide shows the failure and no show.result is sent;
    // when an instruction came anyway, the fix is dropped and the answer goes on.
    if (run.fix == model::Fix::UseVesmark) {
        if (run.instruction.empty()) {
            // The current guide is kept when there is one; otherwise a guide holding only the
            // question is made.
            Value guide = app.model.guide && !app.model.guide->is_null()
                              ? *app.model.guide
                              : Value::object({{"question", Value::string(run.question), {}}});
            set_member(guide, "message", Value::string(m.failure ? m.failure->display() : std::string()));
            app.add_ask_route_fields(guide);
            app.model.guide = std::move(guide);
            return;
        }
        run.fix.reset();
    }
    // The answer is passed on whole as "result".
    write(app, Value::object({{"type", Value::string("show.result"), {}},
                              {"runId", Value::string(m.run_id), {}},
                              {"round", Value::u64(m.round), {}},
                              {"captureId", Value::string(m.capture_id), {}},
                              {"result", m.answer, {}}}));
}

}  // namespace app::results
