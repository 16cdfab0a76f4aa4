// What the request dispatcher and the request threads call in the engine's
// other services: starting sessions, the toolkit file, model lists, the
// maker's harness and bus, the cards service, terminals, the computer-use
// driver. Every member is a Service, which has no empty state and no default:
// a table that leaves one out does not build.
//
// Threads: set up once before the loop starts, then only read; the members
// are called from the loop thread and from request threads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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
};

// The answer to `card.answer` in an engine that does not serve the cards.
inline constexpr std::string_view kNoCardsText = "Cards aren't available.";

template <class T>
inline constexpr bool kIsStdFunction = false;
template <class Sig>
inline constexpr bool kIsStdFunction<std::function<Sig>> = true;

// One service: a callable that is always there. It is made only from a
// function object (a lambda), never from nothing, a null pointer or a
// std::function that may be empty, so a call never finds it missing.
template <class Signature>
class Service;

template <class R, class... Args>
class Service<R(Args...)> {
public:
    template <class F>
    requires(std::is_class_v<std::remove_cvref_t<F>> && !kIsStdFunction<std::remove_cvref_t<F>> &&
             !std::is_same_v<std::remove_cvref_t<F>, Service> && std::is_invocable_r_v<R, F&, Args...>)
        Service(F f)
        : call_(std::move(f)) {}  // NOLINT(google-explicit-constructor): tables assign lambdas

    R operator()(Args... args) const { return call_(std::forward<Args>(args)...); }

private:
    std::function<R(Args...)> call_;
};

struct EngineServices {
    // Starts a session for a launch with the toolkit text (or none) and the
    // deadline.
    Service<pv::Result<LaunchStarted>(const model::requests::Launch&, const std::optional<std::string>&,
                                      runtime::Clock::time_point)>
        launch_task;
    // The toolkit file's text, or none.
    Service<std::optional<std::string>()> read_toolkit;
    // Rewrites the toolkit file; gives its full path.
    Service<pv::Result<std::string>()> refresh_toolkit;
    // The model choices of an agent kind, each an object {group, id, label}.
    Service<pv::Result<std::vector<runtime::EngineEvent>>(model::AgentKind)> fetch_models;
    // The harness status object (message, source, status, version), after
    // the launch prewarm.
    Service<runtime::EngineEvent()> harness_status;
    // Installs the maker's harness when none is installed.
    Service<pv::Status()> ensure_harness;
    // The installed-agents report object (kinds, tmux, signedIn, neverSetUp).
    Service<runtime::EngineEvent()> installed_report;
    // Finds or prepares the maker's bus program.
    Service<pv::Status()> prepare_bus;
    // Keeps the account token (and its expiry) for the maker's harness in
    // vesmark-token.json and the account slot, or removes it (none).
    Service<void(std::optional<std::pair<std::string, std::uint64_t>>)> write_token_file;
    // Answers a task card as the desktop ("app"); kNoCardsText in an engine
    // that does not serve the cards.
    Service<pv::Status(const std::string& card_id, std::int64_t revision, const model::CardAnswer&)>
        answer_card;
    // Opens a new terminal window attached to the tmux pane of the agent
    // (which has one).
    Service<pv::Status(const model::Agent&)> tmux_attach;
    // Brings a hosted session's terminal forward, or opens it.
    Service<pv::Status(const model::Agent&)> focus_agent;
    // The `computer` event for a status word and an optional message.
    Service<runtime::EngineEvent(std::string_view, const std::optional<std::string>&)> computer_status_event;
    // The driver preparation thread's body (generation, enabled, restart).
    Service<void(std::uint64_t, bool, bool)> prepare_computer;
    // Starts the session of a routine run (the task launcher).
    Service<pv::Result<launch::LaunchOutcome>(const launch::LaunchTask&)> run_launcher;
};

}  // namespace serve
