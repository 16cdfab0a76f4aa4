// The first message of a launched task: the task itself, what the user
// attached, what the agent may use (the maker's bus, the computer-use driver,
// the task tools, the local toolkit) and a closing paragraph about the
// computer it runs on. Most kinds take it on their command line; for the
// others it is typed into the hosted session once the agent looks ready.
//
// Threads: the launch's own thread; the readiness wait keeps only local state.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "model/agent.h"
#include "model/enums.h"

namespace launch {

// What the composition is made of.
struct FirstMessageParts {
    std::optional<std::string> prompt;                // the task as typed
    std::optional<std::string> context;               // more text for the message
    std::optional<std::filesystem::path> screenshot;  // taken when the task was started
    std::vector<std::filesystem::path> images;        // attached pictures, in order
    std::optional<std::string> toolkit;               // the toolkit list
    std::string folder;                               // the task folder
    std::optional<std::string> bus_name;              // the agent's bus name, when it joined the bus
    std::optional<std::string> tool_guidance;         // the computer-use driver's paragraph
    bool card_tools = false;                          // the task tools were attached
};

// The message, or none when there is no prompt, screenshot or image.
std::optional<std::string> compose_first_message(const FirstMessageParts& parts);

// Whether the kind gets its first message typed rather than on its command
// line (cursor, qwen, goose, aider, amp, copilot, kimi, droid, crush, auggie).
bool first_message_typed(model::AgentKind kind);

// How long the readiness wait looks; tests shorten nothing but may read them.
struct ReadinessTiming {
    std::chrono::milliseconds limit{30'000};  // the whole wait
    std::chrono::milliseconds poll{300};      // between two looks
    std::chrono::milliseconds settle{5'000};  // after the agent was first seen, type anyway
    int stable_polls = 3;                     // unchanged screens that count as ready
};

// Waits until the agent of `kind` runs in session `session` and its screen
// has settled (or 5 s after it was first seen), then types `message` and
// Enter. Errors: "<program> didn't finish starting within 30 s; type your
// message in its window", "<program> exited", the session's and the typing's
// own errors.
pv::Status deliver_first_message(model::AgentKind kind, const std::string& session,
                                 const std::string& message, const ReadinessTiming& timing = {});

// Watches a session whose agent took its first message on the command line
// for its first moments (`window`): an agent that refuses its arguments or
// its settings exits at once, and the launch must not report a start. Errors:
// "<program> exited", followed by the last line its screen showed when one was
// seen. A session that cannot be asked counts as started.
pv::Status confirm_started(model::AgentKind kind, const std::string& session,
                           std::chrono::milliseconds window = std::chrono::milliseconds(1500));

// One look of the readiness wait, without its sleep: the session's facts,
// one process table (its detail cache kept across looks) and, when the agent
// is found, its screen. The wait is a loop over these; the benchmark times one.
struct ReadinessLook {
    bool alive = false;                 // the session's program still runs
    std::optional<model::Agent> agent;  // the first process of the kind that passed the checks
    std::optional<std::string> screen;  // the screen text, when the agent was found
};

class ReadinessPoller {
public:
    ReadinessPoller(model::AgentKind kind, std::string session);
    ~ReadinessPoller();
    ReadinessPoller(const ReadinessPoller&) = delete;
    ReadinessPoller& operator=(const ReadinessPoller&) = delete;

    // The session's error when it cannot be asked.
    pv::Result<ReadinessLook> look();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace launch
