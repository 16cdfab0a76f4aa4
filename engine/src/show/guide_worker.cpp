// [SECTION] set-up
// [SECTION] the loop
// [SECTION] the messages
// [SECTION] rounds, timers and the window watch
// [SECTION] events
#include "show/guide_worker.h"

#include <pthread.h>

#include <cstdlib>
#include <system_error>
#include <thread>

#include "common/random_uuid.h"
#include "computer/gate.h"
#include "runtime/spawn.h"
#include "show/show_events.h"

namespace show {

using runtime::EngineEvent;

// [SECTION] set-up

WorkerDeps WorkerDeps::standard(std::function<void(const EngineEvent&)> write) {
    WorkerDeps d;
    d.write = std::move(write);
    d.clock = &runtime::system_clock();
    d.access_held = [] { return computer::app_access_held(); };
    d.driver = DriverAccess::standard();
    d.stderr_line = [](std::string_view line) { runtime::write_stderr_line(line); };
    d.new_capture_id = random_capture_id;
    return d;
}

std::string random_capture_id() {
    // Cuts the hex text at offsets 0, 8, 12, 16 and 20 into groups of 8, 4, 4, 4 and 12, which
    // together cover 32 characters.
    const std::string hex = pv::random_uuid_hex();
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20, 12);
}

// link_ is built from deps_ members. That works because deps_ is declared before link_, so it is
// already initialised with the moved deps.
GuideWorker::GuideWorker(WorkerDeps deps, std::shared_ptr<ShowShared> shared)
    : deps_(std::move(deps)), shared_(std::move(shared)), link_(deps_.driver, deps_.stderr_line) {}

// [SECTION] the loop

bool GuideWorker::turn(runtime::Receiver<ShowItem>& inbox, std::chrono::steady_clock::time_point until) {
    std::optional<ShowItem> item;
    // Blocks at most until `until`. A timeout falls through to the timers, so they run even while
    // the inbox is quiet.
    const runtime::RecvStatus got = inbox.recv_until(until, item);
    if (got == runtime::RecvStatus::disconnected) {
        end_guide(std::nullopt);
        return false;
    }
    if (got == runtime::RecvStatus::message) {
        // Stale items return at once and skip the timers for this turn. seen_generation_ follows
        // only accepted items, so current() turns false as soon as a newer generation is sent.
        if (item->first != shared_->generation.load()) return true;  // outdated
        seen_generation_ = item->first;
        apply(item->second);
    }
    check_timers();
    watch_windows();
    return true;
}

void worker_loop(runtime::Receiver<ShowItem> inbox, WorkerDeps deps, std::shared_ptr<ShowShared> shared) {
    GuideWorker worker(std::move(deps), std::move(shared));
    // Each turn waits at most kWakeInterval (250 ms), which is how often expiry and the window
    // watch are checked without messages.
    while (worker.turn(inbox, std::chrono::steady_clock::now() + kWakeInterval)) {
    }
}

ShowHandle start(std::function<void(const EngineEvent&)> write) {
    ShowChannel channel = make_show_channel();
    try {
        std::thread([inbox = std::move(channel.inbox), deps = WorkerDeps::standard(std::move(write)),
                     shared = channel.shared]() mutable noexcept {
            ::pthread_setname_np(::pthread_self(), "show-me");
            runtime::run_guarded("show-me", [&] { worker_loop(std::move(inbox), std::move(deps), shared); });
        }).detach();
    } catch (const std::system_error& e) {
        runtime::write_stderr_line(std::string("pyrvane-engine: starting Show me: ") + e.what());
        std::_Exit(1);
    }
    return std::move(channel.handle);
}

// [SECTION] the messages

void GuideWorker::apply(ShowMsg& message) {
    std::visit([this](auto& m) { on(m); }, message.v);
}

void GuideWorker::on(ShowMsg::Start& m) {
    // The refusal is built by hand because emit_state writes nothing without a guide. A guide that
    // is already running is left as it is.
    if (deps_.access_held()) {
        EngineEvent refusal = EngineEvent::object();
        refusal["type"] = "showState";
        refusal["runId"] = m.run_id;
        refusal["step"] = 1;
        refusal["phase"] = "failed";
        refusal["message"] = std::string(kPausedText);
        emit(refusal);
        return;
    }
    // The old guide ends with "replaced" before the new one is installed, so its event still
    // carries the old run id.
    if (guide_) end_guide("replaced");
    Guide g;
    g.run_id = std::move(m.run_id);
    g.started = g.last_activity = deps_.clock->now();
    guide_ = std::move(g);
    next_round();
}

void GuideWorker::on(ShowMsg::Captured& m) {
    const model::Captured& c = m.captured;
    // Only the capture this round asked for is taken. A stale, duplicate or out-of-phase capture
    // is ignored silently.
    if (!guide_ || c.run_id != guide_->run_id || c.step != guide_->step ||
        guide_->phase != GuidePhase::capturing || c.capture_id != guide_->capture_id)
        return;
    const geom::Capture capture{c.display, c.image_width, c.image_height};
    if (!geom::capture_valid(capture)) {
        end_guide("capture_failed");
        return;
    }
    std::vector<geom::Control> controls;
    // When nothing is collected the driver session is dropped and the query goes out with an empty
    // element list.
    if (c.marked_only || c.app_watches_screen)
        link_.drop();
    else
        controls = link_.collect_controls(capture, c.exclude_pids, [this] { return current(); });
    // Collecting can take long, and access may be paused or a newer generation sent meanwhile, so
    // the guide ends instead of asking with stale controls.
    if (deps_.access_held() || !current()) {
        end_guide("stopped");
        return;
    }
    Guide& g = *guide_;
    // round counts accepted captures only. next_round ends the guide once it reaches kMaxRounds.
    ++g.round;
    g.capture = capture;
    g.controls = std::move(controls);
    g.exclude_pids = c.exclude_pids;
    g.marked_only = c.marked_only;
    g.watched_by_app = c.app_watches_screen && !c.marked_only;
    g.phase = GuidePhase::asking;
    g.last_activity = deps_.clock->now();

    EngineEvent query = EngineEvent::object();
    query["type"] = "showQuery";
    query["runId"] = g.run_id;
    query["step"] = g.step;
    query["round"] = g.round;
    query["captureId"] = g.capture_id;
    query["goalId"] = g.goal_id ? EngineEvent(*g.goal_id) : EngineEvent();
    query["elements"] = controls_json(g.controls);
    query["shown"] = g.shown;
    emit(query);
    emit_state("asking");
}

void GuideWorker::on(ShowMsg::Result& m) {
    // A late answer to an earlier round or capture fails these checks and is dropped.
    if (!guide_ || m.run_id != guide_->run_id || m.round != guide_->round ||
        m.capture_id != guide_->capture_id || guide_->phase != GuidePhase::asking)
        return;
    guide_->last_activity = deps_.clock->now();
    apply_answer(read_answer(m.result));
}

void GuideWorker::on(ShowMsg::Next& m) {
    if (!guide_ || m.run_id != guide_->run_id || m.step != guide_->step ||
        (guide_->phase != GuidePhase::showing && guide_->phase != GuidePhase::resolved))
        return;
    Guide& g = *guide_;
    // The instruction reaches `shown` only when the user goes on. Again and Changed leave it
    // pending, and a later answer with an instruction replaces it.
    if (g.pending_instruction) {
        g.shown.push_back(std::move(*g.pending_instruction));
        g.pending_instruction.reset();
    }
    // On step 8, Next ends the guide with "limit" instead of starting step 9.
    if (g.step >= kMaxSteps) {
        end_guide("limit");
        return;
    }
    ++g.step;
    emit_state("hide");
    next_round();
}

void GuideWorker::on(ShowMsg::Again& m) {
    // Again is ignored only while a query is out. During capturing, it issues a new capture id,
    // which makes the earlier capture stale.
    if (!guide_ || m.run_id != guide_->run_id || guide_->phase == GuidePhase::asking) return;
    emit_state("hide");
    next_round();
}

void GuideWorker::on(ShowMsg::Changed& m) {
    if (!guide_ || m.run_id != guide_->run_id || m.capture_id != guide_->capture_id ||
        m.step != guide_->step || !guide_->watched_by_app ||
        (guide_->phase != GuidePhase::asking && guide_->phase != GuidePhase::showing))
        return;
    emit_state("hide");
    emit_state("changed");
    next_round();
}

void GuideWorker::on(ShowMsg::Stop& m) {
    if (!guide_ || m.run_id != guide_->run_id) return;
    end_guide("stopped");
}

void GuideWorker::on(ShowMsg::StopAll& m) {
    // StopAll drops the driver session even without a guide. It then fulfils the promise that
    // stop_at_exit waits on.
    if (guide_) end_guide("stopped");
    link_.drop();
    if (m.handled) m.handled->set_value();
}

// [SECTION] rounds, timers and the window watch

void GuideWorker::next_round() {
    if (!guide_) return;
    Guide& g = *guide_;
    if (g.round >= kMaxRounds) {
        end_guide("limit");
        return;
    }
    // A fresh id per round makes any capture or result of the previous round fail the id checks.
    g.capture_id = deps_.new_capture_id();
    g.phase = GuidePhase::capturing;
    // Clearing the snapshot stops watch_windows until a new live target is shown.
    g.snapshot.reset();
    g.last_activity = deps_.clock->now();

    EngineEvent capture = EngineEvent::object();
    capture["type"] = "showCapture";
    capture["runId"] = g.run_id;
    capture["step"] = g.step;
    capture["captureId"] = g.capture_id;
    emit(capture);
    emit_state("looking");
}

void GuideWorker::end_guide(std::optional<std::string_view> reason) {
    if (!guide_) return;
    link_.end();
    // The "ended" event must go out before guide_ is reset, because emit_state writes nothing
    // without a guide.
    if (reason) {
        EngineEvent extra = EngineEvent::object();
        extra["reason"] = std::string(*reason);
        emit_state("ended", std::move(extra));
    }
    guide_.reset();
}

void GuideWorker::check_timers() {
    if (!guide_) return;
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    const runtime::Clock::time_point now = deps_.clock->now();
    // duration_cast truncates, so 599.9 s counts as 599. Expiry comes at the first turn at or
    // after the full limit, with last_activity refreshed by each accepted message and round.
    if (duration_cast<seconds>(now - guide_->started) >= kGuideLifetime ||
        duration_cast<seconds>(now - guide_->last_activity) >= kIdleLimit)
        end_guide("expired");
}

void GuideWorker::watch_windows() {
    // Only a live target has a snapshot, and only the showing phase is watched.
    if (!guide_ || !guide_->snapshot || guide_->phase != GuidePhase::showing) return;
    const std::optional<std::vector<WindowSnap>> now =
        link_.list_windows(guide_->snapshot->display, guide_->exclude_pids);
    // A failed listing counts as a change, just as a different window list does.
    if (now && *now == guide_->snapshot->windows) return;
    emit_state("hide");
    guide_->snapshot.reset();
    emit_state("changed");
    next_round();
}

// [SECTION] events

void GuideWorker::emit(const EngineEvent& event) {
    // Once quiet is set at exit, nothing is written, including refusals.
    if (!shared_->quiet.load()) deps_.write(event);
}

void GuideWorker::emit_state(std::string_view phase, EngineEvent extra) {
    if (!guide_) return;
    EngineEvent state = EngineEvent::object();
    state["type"] = "showState";
    state["runId"] = guide_->run_id;
    state["phase"] = std::string(phase);
    state["step"] = guide_->step;
    state["round"] = guide_->round;
    state["captureId"] = guide_->capture_id;
    // Extra keys are copied last, so a key of the same name replaces the base one.
    for (auto& [key, value] : extra.items()) state[key] = value;
    emit(state);
}

}  // namespace show
