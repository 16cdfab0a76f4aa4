// The engine as the desktop and the agents use it, for the end-to-end
// tests: the `agents` listing, `hooks install`, and a `serve` process whose
// snapshots are followed for one agent and whose requests are answered by
// result events.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/live_process.h"
#include "support/run_process.h"

namespace e2e {

using nlohmann::json;

// The agent of `list` (an array of agent records) working in `folder`.
std::optional<json> agent_in(const json& list, const std::filesystem::path& folder);

// `pyrvane-engine agents`: the list, or null with `err` filled.
json agents_listing(std::string& err);

// Follows the agent working in one folder.
class Serve {
public:
    explicit Serve(std::filesystem::path folder);
    bool started() const { return process_->started(); }

    // Reads events until the followed agent satisfies `want` in a snapshot
    // (the agent record given), or `limit` passes.
    std::optional<json> wait_agent(const std::function<bool(const json&)>& want,
                                   std::chrono::milliseconds limit);
    // Writes one request line and reads events until the result event that
    // carries `request_id`.
    std::optional<json> request(const json& line, const std::string& request_id,
                                std::chrono::milliseconds limit);

    // The last record seen of the followed agent, for failure messages.
    std::string last_seen() const { return last_.is_null() ? "(never seen)" : last_.dump(); }
    // Every state the followed agent went through, in order, repeats folded.
    const std::vector<std::string>& states() const { return states_; }

    // Writes one request line that has no result event (refresh, shutdown).
    bool send(const json& line) { return process_->write(line.dump() + "\n"); }

    // Ends serve (a shutdown request) and gives what it wrote on standard error.
    std::string stop();

private:
    std::optional<json> next_event(std::chrono::steady_clock::time_point until);
    // Keeps the followed agent's record of a snapshot; the record, if any.
    std::optional<json> note(const json& event);

    std::filesystem::path folder_;
    std::unique_ptr<testing_support::LiveProcess> process_;
    json last_;
    std::vector<std::string> states_;
};

}  // namespace e2e
