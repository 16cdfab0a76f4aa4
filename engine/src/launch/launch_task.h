// Starts one agent session for a task: the desktop's launch request and each
// routine run end up here. Checks that the start is still wanted and
// possible, registers the launch for the card tools, writes the agent's MCP
// settings, builds the first message and the command line, starts the agent
// in a hosted pty session, opens a terminal on it unless the start is a
// background one, hands the first message over and records the outcome.
//
// A start that is to be shown looks for a terminal before anything else, so
// that without one nothing is started and the failure comes at once. Should
// the terminal still fail once the session runs, the launch succeeds and says
// so (LaunchOutcome::unseen): a started session is never reported as failed.
//
// Threads: each launch runs on its caller's thread; several may run at once.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "model/enums.h"

namespace launch {

// The extras of one launch.
struct LaunchOptions {
    std::optional<std::filesystem::path> screenshot;  // taken when the task was started
    std::optional<std::string> context;               // added to the first message
    std::optional<std::string> toolkit;               // the toolkit list, when asked for
    std::optional<std::string> launch_id;             // routine runs give one; else the cards store makes one
    std::vector<std::filesystem::path> images;        // attached pictures, in order
    bool bus = false;                                 // join the maker's bus
    bool computer = false;                            // offer the computer-use driver
    bool ask_first = false;                           // the agent asks before acting
    bool headless = false;                            // a run without a terminal user (routines)
};

// What to start.
struct LaunchTask {
    model::AgentKind kind = model::AgentKind::Claude;  // the agent kind
    std::string folder;                                // the task folder, as the request gave it
    std::optional<std::string> prompt;                 // the task as the user typed it
    std::optional<std::string> model;                  // a model id, untrimmed
    bool background = false;                           // open no terminal
    std::chrono::steady_clock::time_point deadline;    // no session may start after it
    LaunchOptions options;                             // the extras
};

// What a successful launch gives.
struct LaunchOutcome {
    std::string session;                   // the hosted pty session's name
    std::optional<std::string> warning;    // e.g. why the bus was left out
    std::optional<std::string> launch_id;  // present when the launch was registered
    std::optional<std::string> unseen;     // why no terminal shows the session that runs
};

// Starts the task's session, or gives the sentence to show.
pv::Result<LaunchOutcome> launch_task(const LaunchTask& task);

// The shape callers hold so that tests can put a fake launcher in its place.
using LaunchFn = std::function<pv::Result<LaunchOutcome>(const LaunchTask&)>;

}  // namespace launch
