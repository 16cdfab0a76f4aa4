// Ask's working state that is not part of the view model: the task queued
// until the engine reports the installed agents, the open thread's id and
// the copy of its turns the frame compares for archiving, the history
// request of the followed agent, the shared generation every ask worker
// watches, the asks in flight and the last turn id handed out.
//
// Threads: the UI thread; the generation is shared with the ask workers,
// which only read it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/ask/ask.h"
#include "vesmark_ai/request.h"

namespace assistant {

using Instant = std::chrono::steady_clock::time_point;

// A task Ask chose before the installed agents were known: the turn it
// belongs to, when it was queued, and the start call made again once they are.
struct QueuedTask {
    std::uint64_t turn_id = 0;
    Instant queued_at;
    std::function<void()> start;
};

// One ask in flight: the question as it went to the service, kept for the
// answer again without the user's own key.
struct AskRequest {
    std::uint64_t generation = 0;
    vesmark_ai::AskRequest request;
};

// An ask whose pictures are being prepared on a worker: what the result
// then clears and sends.
struct PreparingAsk {
    std::string typed;                     // the Ask box as it was sent
    std::string question;                  // the question the turn gets
    std::vector<std::string> attachments;  // the attachments sent
    std::uint64_t generation = 0;          // the Ask generation when it started
};

struct AssistantState {
    std::optional<QueuedTask> queued_task;
    std::string thread_id;                              // empty until the thread gets its UUID
    std::vector<model::AssistantTurn> last_seen_turns;  // the frame's copy of the thread's turns
    std::optional<Instant> turns_changed_at;            // when the copy last changed
    std::optional<std::filesystem::path> conversations_path;
    std::optional<std::string> history_request;  // id of the followed agent's history request
    std::optional<Instant> history_polled_at;
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::map<std::uint64_t, AskRequest> pending_asks;  // by turn id
    std::uint64_t last_turn_id = 0;
    std::optional<PreparingAsk> preparing;
};

// A fresh state that saves to `conversations_path` (nothing is saved without one).
AssistantState initial_state(std::optional<std::filesystem::path> conversations_path);

// ask-pyrvane.json in the local product folder.
std::filesystem::path conversations_path();

}  // namespace assistant
