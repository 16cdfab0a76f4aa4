// Starting a hosted session: the serving engine describes the program in a
// Spec, starts `pyrvane-engine pty-host <name>` from the engine copy of the
// support folder (hooks/engine_copy.h) and waits until that host reports
// itself through its Session file. The host outlives the call; a background
// thread collects it when it ends.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "common/result.h"
#include "model/pty_records.h"

namespace pty::host {

constexpr auto kStartWait = std::chrono::seconds(10);       // for the host's Session file
constexpr auto kStartPoll = std::chrono::milliseconds(50);  // between two looks for it

// What a start runs and how long it waits; the defaults are the serving
// engine's. Tests run the engine they built.
struct StartOptions {
    std::function<pv::Result<std::filesystem::path>()> engine;  // the engine program the host runs;
                                                                // empty: hooks::stable_engine_path
    std::chrono::milliseconds wait = kStartWait;                // how long the host has to come up
};

// Starts a host for `spec` under `name` and gives the host's Session. Failures:
//   "invalid session name" (before any file is written)
//   "another session already has this name" (a live host has the name)
//   the error of creating the pty folder, of writing the Spec ("path contains
//     invalid UTF-8 characters", ...) or of finding the engine program
//   "starting the session" (cause: the system error)
//   the host's own failure text from <name>.error.txt, trimmed, when the host
//     ended or the wait ran out without its Session; else "the session didn't
//     start". A host still starting then is killed.
pv::Result<model::Session> start_session(std::string_view name, const model::Spec& spec);
pv::Result<model::Session> start_session(std::string_view name, const model::Spec& spec,
                                         const StartOptions& options);

}  // namespace pty::host
