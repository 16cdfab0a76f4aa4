/*
 * Builds the object events that long requests answer with, and runs their thread bodies against
 * the engine services. Each body calls one service, turns the result into an event and hands it to
 * the sink. The launch is the exception: it goes through LaunchDoneGuard, so the loop gets exactly
 * one LaunchDone. Harness preparation may hand off to a second thread, which installs the harness
 * and then writes both the final harness event and the installed report.
 */
#include "serve/request_threads.h"

#include <fmt/format.h>

#include <utility>

#include "models/model_list.h"
#include "runtime/spawn.h"

namespace serve {

namespace {

// The failed launchResult shape, shared by launch_result and the guard's destructor.
runtime::EngineEvent failed_launch(std::string_view request_id, std::string message) {
    runtime::EngineEvent ev = runtime::EngineEvent::object();
    ev["type"] = "launchResult";
    ev["requestId"] = std::string(request_id);
    ev["ok"] = false;
    ev["message"] = std::move(message);
    return ev;
}

// A missing text becomes a default event, which the results use as null.
runtime::EngineEvent text_or_null(const std::optional<std::string>& s) {
    return s ? runtime::EngineEvent(*s) : runtime::EngineEvent();
}

// The harness event: the status object with its type and, when given, the request id.
runtime::EngineEvent harness_event(const std::optional<std::string>& request_id,
                                   const EngineServices& services) {
    runtime::EngineEvent ev = services.harness_status();
    ev["type"] = "harness";
    if (request_id) ev["requestId"] = *request_id;
    return ev;
}

}  // namespace

// [SECTION] launch

runtime::EngineEvent launch_result(std::string_view request_id, const pv::Result<LaunchStarted>& outcome) {
    // On failure the whole error text goes out, not just the outermost message as in models_event.
    if (!outcome.ok()) return failed_launch(request_id, outcome.error().full_text());
    runtime::EngineEvent ev = runtime::EngineEvent::object();
    ev["type"] = "launchResult";
    ev["requestId"] = std::string(request_id);
    ev["ok"] = true;
    ev["session"] = text_or_null(outcome->session);
    ev["launch"] = text_or_null(outcome->launch_id);
    ev["warning"] =
        outcome->bus_problem
            ? runtime::EngineEvent(fmt::format("Started without Vesmark Bus: {}", *outcome->bus_problem))
            : runtime::EngineEvent();
    return ev;
}

LaunchDoneGuard::LaunchDoneGuard(LoopSender loop, std::string request_id)
    : loop_(std::move(loop)), request_id_(std::move(request_id)) {}

// The moved-from guard is marked as posted, so only the new owner's destructor can post the
// failure.
LaunchDoneGuard::LaunchDoneGuard(LaunchDoneGuard&& o) noexcept
    : loop_(std::move(o.loop_)),
      request_id_(std::move(o.request_id_)),
      posted_(std::exchange(o.posted_, true)) {}

LaunchDoneGuard::~LaunchDoneGuard() {
    if (posted_) return;
    // The catch keeps any exception from posting from leaving the destructor, where it would end
    // the program.
    try {
        post(failed_launch(request_id_, std::string(kLaunchStoppedText)));
    } catch (...) {
    }
}

void LaunchDoneGuard::post(runtime::EngineEvent result) {
    if (posted_) return;
    // The flag is set before sending, so the destructor never posts a second result, and the
    // send's outcome is not checked.
    posted_ = true;
    loop_.send(ServeMessage{ServeMessage::LaunchDone{std::move(result)}});
}

void launch_thread(const model::requests::Launch& request, runtime::Clock::time_point deadline,
                   const EngineServices& services, LaunchDoneGuard& done) {
    std::optional<std::string> toolkit;
    // The toolkit file is read only when the request asks for it; otherwise the session starts
    // with no toolkit text.
    if (request.toolkit) toolkit = services.read_toolkit();
    done.post(launch_result(request.request_id, services.launch_task(request, toolkit, deadline)));
}

// [SECTION] models, toolkit, bus

runtime::EngineEvent models_event(std::string_view request_id, model::AgentKind kind,
                                  const pv::Result<std::vector<runtime::EngineEvent>>& models) {
    runtime::EngineEvent ev = runtime::EngineEvent::object();
    ev["type"] = "models";
    ev["requestId"] = std::string(request_id);
    ev["kind"] = std::string(model::word(kind));
    // choosable depends only on the kind, so it is set even when fetching failed.
    ev["choosable"] = models::choosable(kind);
    ev["models"] = runtime::EngineEvent::array();
    if (models.ok()) {
        for (const runtime::EngineEvent& m : *models) ev["models"].push_back(m);
        ev["error"] = nullptr;
    } else {
        ev["error"] = models.error().message;  // the outermost text only
    }
    return ev;
}

runtime::EngineEvent toolkit_event(const pv::Result<std::string>& path) {
    runtime::EngineEvent ev = runtime::EngineEvent::object();
    ev["type"] = "toolkit";
    ev["ok"] = path.ok();
    if (path.ok())
        ev["path"] = *path;
    else
        ev["message"] = path.error().full_text();
    return ev;
}

runtime::EngineEvent bus_event(const pv::Status& prepared) {
    runtime::EngineEvent ev = runtime::EngineEvent::object();
    ev["type"] = "bus";
    ev["ready"] = prepared.ok();
    if (!prepared.ok()) ev["message"] = prepared.error().full_text();
    return ev;
}

void models_thread(const std::string& request_id, model::AgentKind kind, const EngineServices& services,
                   const EventSink& sink) {
    sink(models_event(request_id, kind, services.fetch_models(kind)));
}

void toolkit_thread(const EngineServices& services, const EventSink& sink) {
    sink(toolkit_event(services.refresh_toolkit()));
}

void bus_thread(const EngineServices& services, const EventSink& sink) {
    sink(bus_event(services.prepare_bus()));
}

// [SECTION] harness and installed report

void send_installed(const EngineServices& services, const EventSink& sink) {
    runtime::EngineEvent ev = runtime::EngineEvent::object();
    ev["type"] = "installed";
    ev["installed"] = services.installed_report();
    ev["harness"] = services.harness_status();
    sink(ev);
}

void harness_prepare_thread(const std::optional<std::string>& request_id,
                            std::shared_ptr<const EngineServices> services, const EventSink& sink) {
    runtime::EngineEvent ev = harness_event(request_id, *services);
    auto status = ev.find("status");
    // Only a status that is the string "ready" ends here; a missing or non-text status counts as
    // not ready.
    if (status != ev.end() && status->is_string() && status->get<std::string>() == "ready") {
        sink(ev);
        return;
    }
    ev["status"] = "installing";
    // The interim event carries status "installing" with no message; the final event comes from
    // the install thread.
    ev.erase("message");
    sink(ev);
    // The follow-up thread gets its own copies of the request id and the sink, plus the shared
    // services, which stay alive after this body returns.
    runtime::spawn_thread("harness install", [request_id, services = std::move(services), sink] {
        harness_install_thread(request_id, *services, sink);
    });
}

void harness_install_thread(const std::optional<std::string>& request_id, const EngineServices& services,
                            const EventSink& sink) {
    pv::Status installed = services.ensure_harness();
    // The status is read again after the install and is overwritten with "failed" only when the
    // install itself reported an error.
    runtime::EngineEvent ev = harness_event(request_id, services);
    if (!installed.ok()) {
        ev["status"] = "failed";
        ev["message"] = installed.error().full_text();
    }
    sink(ev);
    // The installed report follows the harness event, so it reflects the state after the install
    // attempt.
    send_installed(services, sink);
}

}  // namespace serve
