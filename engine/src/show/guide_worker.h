// The Show me worker: one thread ("show-me") for the life of `serve` that
// runs at most one guide at a time, round after round. A round asks the
// desktop for a capture (`showCapture`, phase "looking"), takes it
// (`show.captured`), sends the control list (`showQuery`, phase "asking"),
// takes the answer (`show.result`) and ends "showing", "notVisible",
// "failed" or "finished". The user then goes on (`show.next`), looks again
// (`show.again`) or stops (`show.stop`). A guide has at most 8 steps and 16
// accepted captures, and expires 600 s after its start or 120 s after its
// last activity. Events, all written through the worker's writer:
//
//   showCapture  {type, runId, step, captureId}
//   showQuery    {type, runId, step, round, captureId, goalId, elements, shown}
//   showState    {type, runId, phase, step, round, captureId} + the phase's keys:
//                "looking", "asking", "hide", "changed", "finished" (none),
//                "showing" {target: {image: [x, y, w, h]}, live, issuedAt, expiresAt},
//                "failed" {message}, "notVisible" {reason: "bad_answer"} or none,
//                "ended" {reason: replaced|stopped|expired|limit|capture_failed}
//
// showState is written only while a guide exists, but for the refusal of a
// start while app access is paused: {type, runId, step: 1, phase: "failed",
// message: kPausedText}, without round and captureId.
//
// Threads: the worker thread alone owns the guide and the driver session.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/clock.h"
#include "runtime/event_writer.h"
#include "show/answer.h"
#include "show/driver_queries.h"
#include "show/show_handle.h"

namespace show {

inline constexpr std::uint32_t kMaxSteps = 8;
inline constexpr std::uint32_t kMaxRounds = 16;
inline constexpr std::chrono::seconds kGuideLifetime{600};
inline constexpr std::chrono::seconds kIdleLimit{120};
inline constexpr std::chrono::milliseconds kWakeInterval{250};
inline constexpr std::uint64_t kTargetLifetimeMs = 120000;  // expiresAt - issuedAt
inline constexpr std::string_view kPausedText = "App access is paused. Continue before starting a guide.";

enum class GuidePhase {
    capturing,  // waiting for `show.captured`
    asking,     // query sent, waiting for `show.result`
    showing,    // a target is shown
    resolved,   // the round ended without a target
};

// The windows of a shown target that the engine watches, and the display
// they were listed for.
struct WindowSnapshot {
    std::vector<WindowSnap> windows;
    model::Rect display;
};

// The one running guide.
struct Guide {
    std::string run_id;
    std::uint32_t step = 1;
    std::uint32_t round = 0;  // accepted captures
    std::string capture_id;   // the capture the round waits for or was built on
    GuidePhase phase = GuidePhase::capturing;
    std::optional<geom::Capture> capture;    // of the latest accepted capture
    std::vector<geom::Control> controls;     // of the latest accepted capture
    std::vector<std::int64_t> exclude_pids;  // of the latest accepted capture
    bool marked_only = false;                // of the latest accepted capture
    bool watched_by_app = false;             // appWatchesScreen and not markedOnly
    std::vector<std::string> shown;          // instructions of the completed steps, oldest first
    std::optional<std::string> pending_instruction;
    std::optional<std::string> goal_id;
    std::optional<WindowSnapshot> snapshot;  // only while the engine watches a shown target
    runtime::Clock::time_point started;
    runtime::Clock::time_point last_activity;
};

// What the worker works with; tests give fakes.
struct WorkerDeps {
    std::function<void(const runtime::EngineEvent&)> write;  // one event line
    const runtime::Clock* clock = nullptr;
    std::function<bool()> access_held;  // app access is paused
    DriverAccess driver;
    std::function<void(std::string_view)> stderr_line;  // one line on standard error
    std::function<std::string()> new_capture_id;        // a fresh captureId

    // The engine's: the system clock, the app-access gate, the installed
    // driver, standard error, random version 4 UUIDs.
    static WorkerDeps standard(std::function<void(const runtime::EngineEvent&)> write);
};

// A random version 4 UUID in lower-case hyphenated text.
std::string random_capture_id();

class GuideWorker {
public:
    GuideWorker(WorkerDeps deps, std::shared_ptr<ShowShared> shared);

    // One turn of the loop: waits until `until` at the latest for a message,
    // applies it unless its generation is outdated, then checks the timers and
    // the window watch. False when every sender is gone: the guide has then
    // ended without an event.
    bool turn(runtime::Receiver<ShowItem>& inbox, std::chrono::steady_clock::time_point until);

    const std::optional<Guide>& guide() const { return guide_; }
    bool session_open() const { return link_.session_open(); }

private:
    void apply(ShowMsg& message);
    void on(ShowMsg::Start& m);
    void on(ShowMsg::Captured& m);
    void on(ShowMsg::Result& m);
    void on(ShowMsg::Next& m);
    void on(ShowMsg::Again& m);
    void on(ShowMsg::Changed& m);
    void on(ShowMsg::Stop& m);
    void on(ShowMsg::StopAll& m);

    // Applies an accepted answer (guide_answer.cpp).
    void apply_answer(const Answer& answer);
    // Whether the guide's controls are still the driver's (guide_answer.cpp).
    bool controls_unchanged();
    void take_snapshot();

    void check_timers();
    void watch_windows();
    void next_round();
    void end_guide(std::optional<std::string_view> reason);
    bool current() const { return shared_->generation.load() == seen_generation_; }

    void emit(const runtime::EngineEvent& event);
    void emit_state(std::string_view phase, runtime::EngineEvent extra = runtime::EngineEvent::object());

    WorkerDeps deps_;
    std::shared_ptr<ShowShared> shared_;
    DriverLink link_;
    std::optional<Guide> guide_;
    std::uint64_t seen_generation_ = 0;
};

// The worker's loop until every sender is gone.
void worker_loop(runtime::Receiver<ShowItem> inbox, WorkerDeps deps, std::shared_ptr<ShowShared> shared);

// Starts the "show-me" thread with the engine's deps and this writer, and
// gives its handle. The program stops when the thread cannot be started.
ShowHandle start(std::function<void(const runtime::EngineEvent&)> write);

}  // namespace show
