// The harness status that `harness status` prints and that `serve` sends as
// the `harness` event and inside the `installed` event.
//
// Threads: any.
#pragma once

#include <optional>
#include <string>

#include "common/json/writer.h"

namespace harness {

struct HarnessStatus {
    std::string status;                  // "ready", "missing", "installing" or "failed"
    std::optional<std::string> source;   // with "ready": "path" or "bundled"
    std::optional<std::string> version;  // none (null) with source "path"
    std::optional<std::string> message;  // with "failed": the last install's failure

    // {"message"?, "source"?, "status", "version"}: keys in ascending order,
    // `message` and `source` only when present, `version` always.
    pv::json::Sorted to_value() const;
};

// With `found_on_computer` (a harness program the program search finds):
// ready from "path" with version null. Else the harness program_paths finds:
// ready, "bundled", its version. Else from the install state: "missing",
// "installing" or "failed" with its text, and the manifest version (the empty
// text without a manifest).
HarnessStatus status(bool found_on_computer);

}  // namespace harness
