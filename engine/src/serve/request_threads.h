// The bodies of the threads that the dispatcher starts for requests that
// take long (a launch, the harness, the toolkit, model lists, the installed
// report, the bus), and the events they write. Each thread owns copies of
// what it needs, writes its events through the event sink (a launch posts
// LaunchDone to the loop instead) and is never joined.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/enums.h"
#include "model/request_launch.h"
#include "serve/engine_services.h"
#include "serve/result_event.h"
#include "serve/serve_message.h"

namespace serve {

// The message of a launch whose thread ended without a result.
inline constexpr std::string_view kLaunchStoppedText = "Pyrvane's launch thread stopped";

// The `launchResult` event of a launch: on success ok true, `session`,
// `launch` (each a text or null) and `warning` (null, or "Started without
// Vesmark Bus: {}"); on failure ok false and `message`, the full failure text.
runtime::EngineEvent launch_result(std::string_view request_id, const pv::Result<LaunchStarted>& outcome);

// Posts a launch's LaunchDone on the loop channel exactly once: post() with
// the result, or, when the guard goes without it (the body threw, or its
// thread could not be started), a failed launchResult with kLaunchStoppedText,
// so the loop always learns that the launch is over.
class LaunchDoneGuard {
public:
    LaunchDoneGuard(LoopSender loop, std::string request_id);
    LaunchDoneGuard(LaunchDoneGuard&& o) noexcept;
    LaunchDoneGuard(const LaunchDoneGuard&) = delete;
    LaunchDoneGuard& operator=(const LaunchDoneGuard&) = delete;
    LaunchDoneGuard& operator=(LaunchDoneGuard&&) = delete;
    ~LaunchDoneGuard();

    // Posts the event; a loop that is gone drops it.
    void post(runtime::EngineEvent result);

private:
    LoopSender loop_;         // where LaunchDone goes
    std::string request_id_;  // for the failure posted by the destructor
    bool posted_ = false;     // true once posted (or moved from)
};

// The launch thread: reads the toolkit text when the request asks for it,
// starts the session and posts the launchResult through `done`.
void launch_thread(const model::requests::Launch& request, runtime::Clock::time_point deadline,
                   const EngineServices& services, LaunchDoneGuard& done);

// The `models` event: choosable, error (the failure's outermost text, or
// null), kind, models (empty on failure), requestId.
runtime::EngineEvent models_event(std::string_view request_id, model::AgentKind kind,
                                  const pv::Result<std::vector<runtime::EngineEvent>>& models);

// The `toolkit` event: {ok true, path} or {ok false, message (full text)};
// no requestId.
runtime::EngineEvent toolkit_event(const pv::Result<std::string>& path);

// The `bus` event: {ready true} or {ready false, message (full text)}.
runtime::EngineEvent bus_event(const pv::Status& prepared);

// The thread bodies below write through `sink`.
void models_thread(const std::string& request_id, model::AgentKind kind, const EngineServices& services,
                   const EventSink& sink);
void toolkit_thread(const EngineServices& services, const EventSink& sink);
void bus_thread(const EngineServices& services, const EventSink& sink);

// The `installed` event: {harness: the harness status, installed: the
// report}.
void send_installed(const EngineServices& services, const EventSink& sink);

// Harness preparation: writes the `harness` event when the harness is ready;
// else writes it with status "installing" and no message, and starts the
// install follow-up thread.
void harness_prepare_thread(const std::optional<std::string>& request_id,
                            std::shared_ptr<const EngineServices> services, const EventSink& sink);

// The install follow-up: installs the harness, writes the final `harness`
// event (status "failed" with the full failure text when the install
// failed), then the `installed` event.
void harness_install_thread(const std::optional<std::string>& request_id, const EngineServices& services,
                            const EventSink& sink);

}  // namespace serve
