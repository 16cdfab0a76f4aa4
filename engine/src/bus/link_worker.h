// Linking a newly launched bus agent to the other agents launched within the
// last day, so they can message each other: bus/agents.json records it, and a
// thread of its own runs `link` for each other agent every 3 seconds until
// each one succeeded or 120 seconds have passed.
//
// Threads: any; each worker thread shares nothing.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace bus {

inline constexpr std::chrono::seconds kLinkFor{120};  // a worker gives up after this
inline constexpr std::chrono::seconds kLinkEvery{3};  // between two passes

// The worker's body: links `agent` to each of `others`, quietly.
void link_worker(std::vector<std::string> others, std::string agent);

// Records `agent` in bus/agents.json and starts the worker for the other
// agents kept there; never fails (a failed write links nobody).
void record_bus_agent(const std::string& agent);

}  // namespace bus
