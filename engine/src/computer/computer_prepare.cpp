/*
 * Brings the app-access driver to the wanted state for one generation and tells the client through
 * status events. prepare_worker stops, checks, installs or starts the driver in order. Every event
 * it sends goes through report, which drops it once a newer generation has taken over.
 * status_event builds each event with the driver version read from the manifest.
 */
#include "computer/computer_prepare.h"

#include <mutex>

#include "common/result.h"
#include "computer/driver_install.h"
#include "computer/driver_lifetime.h"
#include "computer/driver_manifest.h"
#include "computer/driver_start.h"
#include "computer/driver_status.h"
#include "computer/gate.h"

namespace computer {

namespace {

constexpr const char* kStopUnconfirmed = "App-access stopping is unconfirmed: ";

// Held while a worker checks its generation and writes its event: a worker
// overtaken before its write stays silent, and one that wrote did so before
// the worker that overtook it could write.
std::mutex report_mu;

void report(std::uint64_t generation, const runtime::EngineEvent& event, const EventWriter& write) {
    std::lock_guard<std::mutex> lock(report_mu);
    if (generation_is_current(generation)) write(event);
}

void stop_failed(std::uint64_t generation, const pv::Error& e, const EventWriter& write) {
    report(generation, status_event("failed", kStopUnconfirmed + e.full_text()), write);
}

}  // namespace

// message becomes JSON null when absent; version is empty text when the manifest doesn't parse.
runtime::EngineEvent status_event(std::string_view status, const std::optional<std::string>& message) {
    runtime::EngineEvent e = runtime::EngineEvent::object();
    e["type"] = "computer";
    e["status"] = std::string(status);
    e["message"] = message ? runtime::EngineEvent(*message) : runtime::EngineEvent(nullptr);
    const std::optional<DriverManifest> manifest = DriverManifest::parse();
    e["version"] = manifest ? manifest->version : std::string();
    return e;
}

void prepare_worker(std::uint64_t generation, bool enabled, bool restart, const EventWriter& write) {
    if (!enabled) {
        pv::Status stopped = stop_driver_for_generation(generation);
        if (!stopped.ok()) return stop_failed(generation, stopped.error(), write);
        report(generation, status_event("off", std::nullopt), write);
        return;
    }
    // A restart stops the driver before ensuring it, and a failed stop ends the worker with the
    // failed event.
    if (restart) {
        pv::Status stopped = stop_driver_for_generation(generation);
        if (!stopped.ok()) return stop_failed(generation, stopped.error(), write);
    }
    // Checked after stopping, so a worker overtaken during the stop installs nothing.
    if (!generation_is_current(generation)) return;
    if (no_driver_can_be_had())
        return report(generation, status_event("failed", std::string(kNotInstalledText)), write);
    // installing is reported only when no driver already serves.
    if (!driver_serving()) report(generation, status_event("installing", std::nullopt), write);
    pv::Result<DriverStart> started = ensure_driver(generation, /*allow_while_held=*/false);
    if (!started.ok()) return report(generation, status_event("failed", started.error().full_text()), write);
    // A superseded start ends silently, without a ready event.
    if (*started == DriverStart::superseded) return;
    report(generation, status_event("ready", std::nullopt), write);
}

}  // namespace computer
