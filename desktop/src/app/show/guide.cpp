// The Show me guide's events: the engine asks for a capture, for an AI round,
// or reports the guide's state; the App keeps its side of the run in step.
#include <cmath>
#include <limits>

#include "app/app.h"
#include "app/show/target.h"
#include "app/windows/secondary.h"

namespace app {

using pv::json::Value;

namespace {

// The overlay window's title is this prefix followed by the capture id, so each capture's window
// has its own title, and placement finds the window by that title.
constexpr const char* kOverlayTitle = "Vesmark Pyrvane · Show me ";

// Reads the last member under `key` only when it is a JSON number, else `fallback`; a missing
// "expiresAt" gives 0, so `now < expires` fails and no target is shown.
double number_or(const Value& object, std::string_view key, double fallback) {
    const Value* value = object.find_last(key);
    return value != nullptr && value->is_number() ? value->as_f64() : fallback;
}

// Overwrites the first member with this key in place, keeping the object's member order, or
// appends one when there is none.
void set_member(Value& object, std::string_view key, Value value) {
    for (auto& member : object.members()) {
        if (member.key == key) {
            member.value = std::move(value);
            return;
        }
    }
    object.members().push_back({std::string(key), std::move(value), {}});
}

}  // namespace

// Every event must carry the current run's id, and the run must have a non-empty id; events from
// an earlier run, or arriving before a run starts, are dropped whole.
void App::handle_show_event(EventKind kind, const Value& event) {
    auto run = event_text(event, "runId");
    if (!show_me.run_id || show_me.run_id->empty() || !run || *run != *show_me.run_id) return;

    if (kind == EventKind::ShowQuery) {
        // A query only hands the event to the round hook, when one is set; no run state changes
        // here.
        if (start_show_me_round) start_show_me_round(*this, event);
        return;
    }

    if (kind == EventKind::ShowCapture) {
        hide_window_by_title();
        show_me.release_overlay();
        show_me.reported = false;
        show_me.next_at.reset();
        show_me.picture.reset();
        show_me.guide_picture.reset();
        // The old flag is raised before a new one replaces it, so any worker still holding the old
        // shared flag sees the earlier capture or round as cancelled, while work for this capture
        // starts with a clear flag.
        show_me.cancel->store(true);
        show_me.cancel = std::make_shared<std::atomic<bool>>(false);
        // A missing capture id becomes an empty string, and the results' run and capture check
        // then compares against that.
        show_me.capture_id = event_text(event, "captureId").value_or("");
        const Value* step = event.find_last("step");
        // Only an unsigned integer step is kept; 2.5, -1 or a string give step 1, while the model
        // below still copies the raw value.
        bool whole = step != nullptr && step->is_number() && step->num_kind() == pv::json::NumKind::U64;
        show_me.step = whole ? step->as_u64() : 1;
        show_me.capture_requested = true;
        show_me.capture_pending = true;
        show_me.awaiting_capture = false;

        // The scale is floored at 1, so a request never carries a scale below one.
        OverlayRequest request{*show_me.run_id, *show_me.capture_id, show_me.overlay_note, show_me.display,
                               std::max(scale, 1.0f)};
        // The lambda holds a copy of the request, so it stays valid after this method returns and
        // the capture job runs later on the capture queue.
        windows::queue_capture(windows.capture, [this, request](WorkerSender sender) {
            if (spawn_overlay_session) spawn_overlay_session(request, std::move(sender));
        });

        model.guide = Value::object({{"question", Value::string(show_me.question), {}},
                                     {"phase", Value::string("looking"), {}},
                                     {"step", step != nullptr ? *step : Value(), {}}});
        return;
    }

    // showState.
    if (auto capture = event_text(event, "captureId"); capture && !capture->empty()) {
        if (capture != show_me.capture_id) return;
    }
    hide_window_by_title();
    // The guide starts as the engine's own event, then the App's question, instruction, note and
    // ask-route fields are laid over it.
    Value guide = event;
    set_member(guide, "question", Value::string(show_me.question));
    set_member(guide, "instruction", Value::string(show_me.instruction));
    set_member(guide, "overlayNote", show_me.capture_note ? Value::string(*show_me.capture_note) : Value());
    add_ask_route_fields(guide);

    std::string phase = event_text(guide, "phase").value_or("");
    if (phase == "showing") {
        double now = clock_->now_millis();
        double expires = number_or(guide, "expiresAt", 0);
        double issued = number_or(guide, "issuedAt", std::numeric_limits<double>::infinity());
        bool live = event_flag(guide, "live").value_or(false);
        // A target is set only while nothing has been reported for this capture, the engine says
        // live, now lies in [issuedAt, expiresAt) and the display is known. With issuedAt 1000 and
        // expiresAt 5000, now 3000 places it and now 5000 does not; a missing issuedAt is
        // infinity, so it never shows.
        if (!show_me.reported && live && issued <= now && now < expires && show_me.display) {
            auto box = show::read_target_box(guide);
            auto rect = box ? show::target_rect_on_screen(*show_me.display, show_me.display_scale,
                                                          show_me.image_width, show_me.image_height, *box)
                            : std::nullopt;
            // Without an overlay session there is no slot to publish to, so no target is made.
            if (rect && show_me.overlay) {
                OverlayTarget target;
                target.title = kOverlayTitle + show_me.capture_id.value_or("");
                // Both times start now; placement measures its first-placement deadline from
                // `shown_at`.
                target.shown_at = target.placed_at = clock_->now();
                target.rect = *rect;
                target.step = show_me.step;
                target.until_ms = expires;
                target.display = *show_me.display;
                target.scale = show_me.display_scale;
                target.slot = show_me.overlay->target;
                show_me.target = std::move(target);
                show_me.overlay_title = show_me.target->title;
                show_me.overlay_until_ms = expires;
            }
        }
        // The model's "live" follows whether the App holds a target, not the engine's flag, so it
        // stays true while an earlier target is kept.
        set_member(guide, "live", Value::boolean(show_me.target.has_value()));
    } else if (phase == "finished" || phase == "failed" || phase == "ended") {
        // The capture window's pending request is cleared only when this run asked for a capture.
        if (show_me.capture_requested) {
            windows.capture.capture_pending = false;
            windows.capture.pending = {};
            show_me.capture_requested = false;
        }
        show_me.release_overlay();
        show_me.next_at.reset();
        // The flag is raised without being replaced, so work for this round sees it until the next
        // capture makes a new one.
        show_me.cancel->store(true);
        // Finished and failed runs keep their pictures; only an ended run drops them.
        if (phase == "ended") {
            show_me.picture.reset();
            show_me.guide_picture.reset();
        }
    }
    model.guide = std::move(guide);
}

}  // namespace app
