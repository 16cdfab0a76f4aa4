/*
 * Builds the harness status by checking, in order, a harness found by the caller's program search,
 * a harness from program_paths (installed or override), and otherwise the install state. to_value
 * turns the status into a JSON object with sorted keys.
 */
#include "harness/status.h"

#include "harness/ensure.h"
#include "harness/manifest.h"

namespace harness {

pv::json::Sorted HarnessStatus::to_value() const {
    pv::json::Sorted out = pv::json::Sorted::object();
    if (message) out["message"] = *message;
    if (source) out["source"] = *source;
    out["status"] = status;
    // A missing version is written as JSON null, not left out.
    out["version"] = version ? pv::json::Sorted(*version) : pv::json::Sorted();
    return out;
}

HarnessStatus status(bool found_on_computer) {
    if (found_on_computer) return {"ready", "path", std::nullopt, std::nullopt};
    // An override harness reports version "dev" here.
    if (auto found = program_paths()) return {"ready", "bundled", found->version, std::nullopt};
    const InstallState state = install_state();
    const auto m = manifest();
    HarnessStatus out{"missing", std::nullopt, m ? m->version : std::string(), std::nullopt};
    if (std::holds_alternative<InstallRunning>(state)) {
        out.status = "installing";
    } else if (const auto* failed = std::get_if<InstallFailed>(&state)) {
        out.status = "failed";
        out.message = failed->text;
    }
    return out;
}

}  // namespace harness
