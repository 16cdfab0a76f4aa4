// What the request dispatcher and the request threads call in the engine's
// other services: starting sessions, the toolkit file, model lists, the
// maker's harness and bus, the cards service, terminals, the computer-use
// driver. Each member stays empty while its service is not part of this
// engine; the comment on each says what the desktop is answered then, and
// nothing pretends that work was done.
//
// Threads: set up once before the loop starts, then only read; the members
// are called from the loop thread and from request threads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "launch/launch_task.h"
#include "model/agent.h"
#include "model/request_card.h"
#include "model/request_launch.h"
#include "runtime/clock.h"
#include "runtime/event_writer.h"

namespace serve {

// What a started launch reports.
struct LaunchStarted {
    std::optional<std::string> session;      // the terminal session's name; none for a terminal window
    std::optional<std::string> launch_id;    // the launch's id with the cards service
    std::optional<std::string> bus_problem;  // why the maker's bus could not be set up; none when it was
    std::optional<std::string> unseen;       // why no terminal shows the session; none when one does
};

// The answers given while a service is missing.
inline constexpr std::string_view kNoLaunchText =
    "starting agent sessions isn't available in this engine yet";
inline constexpr std::string_view kNoToolkitText = "the toolkit list isn't available in this engine yet";
inline constexpr std::string_view kNoModelsText = "model lists aren't available in this engine yet";
inline constexpr std::string_view kNoBusText = "Vesmark Bus isn't available in this engine yet";
inline constexpr std::string_view kNoAttachText =
    "opening a session in a terminal isn't available in this engine yet";
inline constexpr std::string_view kNoCardsText = "Cards aren't available.";

struct EngineServices {
    // Starts a session for a launch with the toolkit text (or none) and the
    // deadline. Empty: every launch fails with kNoLaunchText.
    std::function<pv::Result<LaunchStarted>(const model::requests::Launch&, const std::optional<std::string>&,
                                            runtime::Clock::time_point)>
        launch_task;
    // The toolkit file's text, or none. Empty: none.
    std::function<std::optional<std::string>()> read_toolkit;
    // Rewrites the toolkit file; gives its full path. Empty: the `toolkit`
    // event fails with kNoToolkitText.
    std::function<pv::Result<std::string>()> refresh_toolkit;
    // The model choices of an agent kind, each an object {group, id, label}.
    // Empty: the `models` event carries kNoModelsText as its error.
    std::function<pv::Result<std::vector<runtime::EngineEvent>>(model::AgentKind)> fetch_models;
    // The harness status object (message, source, status, version), after
    // the launch prewarm. Empty: `harness.prepare` and `installed.refresh`
    // are not answered.
    std::function<runtime::EngineEvent()> harness_status;
    // Installs the maker's harness when none is installed.
    std::function<pv::Status()> ensure_harness;
    // The installed-agents report object (kinds, tmux, signedIn, neverSetUp).
    // Empty: `installed.refresh` is not answered.
    std::function<runtime::EngineEvent()> installed_report;
    // Finds or prepares the maker's bus program. Empty: the `bus` event says
    // not ready with kNoBusText.
    std::function<pv::Status()> prepare_bus;
    // Keeps the account token (and its expiry) for the maker's harness in
    // vesmark-token.json and the account slot, or removes it (none). Empty:
    // nothing is kept.
    std::function<void(std::optional<std::pair<std::string, std::uint64_t>>)> write_token_file;
    // Answers a task card as the desktop ("app"). Empty: kNoCardsText.
    std::function<pv::Status(const std::string& card_id, std::int64_t revision, const model::CardAnswer&)>
        answer_card;
    // Opens the agent's tmux pane in a terminal. Empty: kNoAttachText.
    std::function<pv::Status(const model::TmuxPane&)> tmux_attach;
    // Brings a hosted session's terminal forward, or opens it. Empty: kNoAttachText.
    std::function<pv::Status(const model::Agent&)> focus_agent;
    // The `computer` event for a status word and an optional message.
    // Empty: no `computer` event is written.
    std::function<runtime::EngineEvent(std::string_view, const std::optional<std::string>&)>
        computer_status_event;
    // The driver preparation thread's body (generation, enabled, restart).
    // Empty: `computer.prepare` changes only the app-access gate.
    std::function<void(std::uint64_t, bool, bool)> prepare_computer;
    // Starts the session of a routine run (the task launcher). Empty: every
    // run is recorded as failed to start, with routines::kNoLauncherText.
    launch::LaunchFn run_launcher;
};

}  // namespace serve
