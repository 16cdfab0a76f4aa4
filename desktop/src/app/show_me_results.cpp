// Show me's worker results: the capture the engine asked for, what the
// overlay saw, and the AI's answer for one round. Each is checked against
// the current run, capture (and round) and the round's cancel flag, and ends
// with one Show me line to the engine, written without a request id.
#include <unistd.h>

#include "app/worker_results.h"

namespace app::results {

using pv::json::Value;

namespace {

// A result is current only while its run and capture ids match the App's and the run's cancel flag
// is unset. Once overlay_event sets that flag, every later message for the capture is dropped.
bool current(const App& app, const std::string& run_id, const std::string& capture_id) {
    return app.show_me.run_id == run_id && app.show_me.capture_id == capture_id &&
           !app.show_me.cancel->load();
}

// Replaces the value of the first member with this key, or appends a new member when none has it.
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

Value number(float f) { return Value::f64(static_cast<double>(f)); }

}  // namespace

// The pending marks are cleared before the result is checked, so a failed capture also ends the
// wait.
void show_captured(App& app, WorkerMessage::ShowCaptured& m) {
    if (!current(app, m.run_id, m.capture_id)) return;
    app.windows.capture.capture_pending = false;
    app.windows.capture.pending = nullptr;
    app.show_me.capture_pending = false;
    // On failure the overlay is hidden and the guide shows the message with the question; the
    // engine is told nothing here.
    if (!m.result.ok()) {
        app.set_show_me_failed(m.result.error().message);
        return;
    }
    os::ShowCapture& capture = *m.result;
    ShowMeCapture& kept = app.show_capture;
    kept.display_known = true;
    kept.display = capture.display;
    kept.display_scale = capture.scale;
    // An unstable picture keeps only the display and its scale. The engine gets show.again and no
    // picture is stored.
    if (!capture.stable) {
        write(app, Value::object(
                       {{"type", Value::string("show.again"), {}}, {"runId", Value::string(m.run_id), {}}}));
        return;
    }
    kept.picture = std::move(capture.png);
    kept.guide_picture = std::move(capture.rgba);
    ++kept.picture_version;
    kept.reduced_motion = capture.reduced_motion;
    kept.note = std::move(capture.note);
    kept.width = capture.width;
    kept.height = capture.height;
    // Replacing the handle stops the earlier overlay session.
    if (kept.overlay) kept.overlay->stop->store(true);
    kept.overlay = std::move(capture.overlay);
    // An overlay handle exists only when the session watches clicks. Without one the engine is
    // told the capture is marked only and that the App is not watching the screen.
    bool watches = kept.overlay.has_value();
    const os::DisplayRect& d = capture.display;
    Value display = Value::object({{"x", number(d.x), {}},
                                   {"y", number(d.y), {}},
                                   {"w", number(d.width), {}},
                                   {"h", number(d.height), {}}});
    write(app, Value::object(
                   {{"type", Value::string("show.captured"), {}},
                    {"runId", Value::string(m.run_id), {}},
                    {"step", Value::u64(app.show_me.step), {}},
                    {"display", std::move(display), {}},
                    {"imageWidth", Value::u64(kept.width), {}},
                    {"imageHeight", Value::u64(kept.height), {}},
                    {"captureId", Value::string(m.capture_id), {}},
                    {"excludePids", Value::array({Value::u64(static_cast<std::uint64_t>(::getpid()))}), {}},
                    {"markedOnly", Value::boolean(!watches), {}},
                    {"appWatchesScreen", Value::boolean(watches), {}}}));
}

// Acts on at most one overlay event per capture: once reported is set or a next step is scheduled,
// later events are ignored.
void overlay_event(App& app, WorkerMessage::OverlayEvent& m) {
    if (!current(app, m.run_id, m.capture_id) || app.show_me.next_at || app.show_capture.reported) return;
    app.hide_window_by_title();
    app.show_capture.reported = true;
    // A click inside the ring schedules the next step one second ahead and marks the guide live.
    // The overlay handle is left in place and the engine is not written to.
    if (m.event == show_overlay::OverlayEvent::Clicked) {
        app.show_me.next_at = app.clock().now() + std::chrono::seconds(1);
        if (app.model.guide && app.model.guide->is_object())
            set_member(*app.model.guide, "live", Value::boolean(true));
        return;
    }
    if (app.show_capture.overlay) {
        app.show_capture.overlay->stop->store(true);
        app.show_capture.overlay.reset();
    }
    // Any other outcome stops the session, drops its handle and cancels the run, which makes
    // current() false for this capture from now on.
    app.show_me.cancel->store(true);
    // Only a lost display leaves a note; a change of windows just reports show.changed.
    if (m.event == show_overlay::OverlayEvent::PointingLost)
        app.show_me.overlay_note = std::string(kPointingLost);
    write(app, Value::object({{"type", Value::string("show.changed"), {}},
                              {"runId", Value::string(m.run_id), {}},
                              {"captureId", Value::string(m.capture_id), {}},
                              {"step", Value::u64(app.show_me.step), {}}}));
}

// An answer from an earlier round of the same capture is dropped.
void show_answer(App& app, WorkerMessage::ShowAnswer& m) {
    if (!current(app, m.run_id, m.capture_id) || m.round != app.show_me.round) return;
    ShowMeCapture& kept = app.show_capture;
    const Value* instruction = m.answer.is_object() ? m.answer.find("instruction") : nullptr;
    // A missing or non-string instruction becomes an empty string, and a missing via becomes none.
    kept.instruction = instruction && instruction->is_string() ? instruction->as_string() : std::string();
    const Value* via = m.answer.is_object() ? m.answer.find("via") : nullptr;
    kept.via = via && via->is_string() ? std::optional<std::string>(via->as_string()) : std::nullopt;
    kept.fix = m.failure ? model::fix_for_ask_failure(*m.failure) : std::nullopt;
    // This fix is kept only when the answer has no instruction. The guide, or a new one built from
    // the question, then gets the failure message, via and fix, and no show.result is written.
    if (kept.fix == model::Fix::UseVesmark) {
        if (kept.instruction.empty()) {
            Value guide = app.model.guide && !app.model.guide->is_null()
                              ? *app.model.guide
                              : Value::object({{"question", Value::string(app.show_question), {}}});
            set_member(guide, "message", Value::string(m.failure ? m.failure->display() : std::string()));
            if (kept.via) set_member(guide, "via", Value::string(*kept.via));
            set_member(guide, "fix", Value::string(std::string(model::word(*kept.fix))));
            app.model.guide = std::move(guide);
            return;
        }
        // With an instruction present the fix is dropped, and the answer is forwarded like any
        // other.
        kept.fix.reset();
    }
    write(app, Value::object({{"type", Value::string("show.result"), {}},
                              {"runId", Value::string(m.run_id), {}},
                              {"round", Value::u64(m.round), {}},
                              {"captureId", Value::string(m.capture_id), {}},
                              {"result", m.answer, {}}}));
}

}  // namespace app::results

namespace app {

// Hides the overlay; the guide shows the failure with the question.
void App::set_show_me_failed(std::string text) {
    // Hiding first means the failure shows in the guide, whose phase, question and message replace
    // the whole guide value.
    hide_window_by_title();
    model.guide = pv::json::Value::object({{"phase", pv::json::Value::string("failed"), {}},
                                           {"question", pv::json::Value::string(show_question), {}},
                                           {"message", pv::json::Value::string(std::move(text)), {}}});
}

}  // namespace app
