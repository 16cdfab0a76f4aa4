/*
 * Drives the engine's `agents` command and a long-running `serve` process for the tests, and picks
 * out the one agent record working in a given folder. Serve reads serve's standard output one JSON
 * line at a time until a deadline. Every line goes through note, which keeps the latest record and
 * its state changes, so wait_agent and request both track the agent while they wait. request
 * writes its line first, then reads until the matching result event.
 */
#include "e2e/engine_driver.h"

namespace e2e {

namespace fs = std::filesystem;
using testing_support::LiveProcess;
using namespace std::chrono_literals;

// The cwd must equal folder.string() exactly, so a trailing slash on one side stops a match. The
// first match in array order wins.
std::optional<json> agent_in(const json& list, const fs::path& folder) {
    if (!list.is_array()) return std::nullopt;
    for (const auto& a : list)
        if (a.is_object() && a.value("cwd", json()).is_string() &&
            a["cwd"].get<std::string>() == folder.string())
            return a;
    return std::nullopt;
}

json agents_listing(std::string& err) {
    auto ran = testing_support::run_engine({"agents"});
    if (ran.status != 0) {
        err = "agents ended with " + std::to_string(ran.status) + ": " + ran.err;
        // Returns JSON null, which agent_in treats like an empty list.
        return nullptr;
    }
    json list = json::parse(ran.out, nullptr, false);
    if (list.is_discarded()) {
        err = "agents printed no JSON: " + ran.out;
        return nullptr;
    }
    return list;
}

Serve::Serve(fs::path folder)
    : folder_(std::move(folder)),
      process_(std::make_unique<LiveProcess>(testing_support::engine_argv({"serve"}))) {}

std::optional<json> Serve::next_event(std::chrono::steady_clock::time_point until) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // A deadline already past returns nothing without reading.
    if (left.count() <= 0) return std::nullopt;
    auto line = process_->read_line(LiveProcess::out, left);
    if (!line) return std::nullopt;
    json event = json::parse(*line, nullptr, false);
    // A line that is not JSON becomes an empty object, so the wait loops keep reading rather than
    // stopping as they do on a timeout.
    if (event.is_discarded()) return json::object();
    return event;
}

std::optional<json> Serve::note(const json& event) {
    if (event.value("type", "") != "snapshot") return std::nullopt;
    auto agent = agent_in(event.value("agents", json()), folder_);
    if (!agent) return std::nullopt;
    last_ = *agent;
    const std::string state = agent->value("state", "?");
    // For example, idle, working, working, waiting is stored as idle, working, waiting.
    if (states_.empty() || states_.back() != state) states_.push_back(state);
    return agent;
}

std::optional<json> Serve::wait_agent(const std::function<bool(const json&)>& want,
                                      std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (auto event = next_event(until)) {
        auto agent = note(*event);
        if (agent && want(*agent)) return agent;
    }
    return std::nullopt;
}

std::optional<json> Serve::request(const json& line, const std::string& request_id,
                                   std::chrono::milliseconds limit) {
    if (!process_->write(line.dump() + "\n")) return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (auto event = next_event(until)) {
        note(*event);
        // A snapshot is never taken as the result, even when it carries the same requestId.
        if (event->value("requestId", "") == request_id && event->value("type", "") != "snapshot")
            return event;
    }
    return std::nullopt;
}

std::string Serve::stop() {
    (void)process_->write("{\"type\":\"shutdown\"}\n");
    (void)process_->wait_exit(10s);
    return process_->read_rest(LiveProcess::err, 2s);
}

}  // namespace e2e
