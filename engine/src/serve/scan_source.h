// What the scanner thread of `serve` runs: one scan of the computer's agent
// sessions, and the history of one agent of the last scan. The engine's own
// source is the session scanner; tests give the thread a double.
//
// Threads: a source is owned and used by the scanner thread alone, so its
// caches need no lock.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "model/agent.h"
#include "model/history.h"

namespace serve {

class ScanSource {
public:
    virtual ~ScanSource() = default;

    // The agent sessions of this moment. Never fails: a source that cannot be
    // read contributes nothing.
    virtual std::vector<model::Agent> scan() = 0;

    // The history of `agent`, an agent of this source's last scan: none when
    // its kind has no history, an empty list when its history is not found.
    virtual std::optional<std::vector<model::ChatMessage>> history(const model::Agent& agent) = 0;
};

// The source `serve` scans with.
std::unique_ptr<ScanSource> make_scan_source();

}  // namespace serve
