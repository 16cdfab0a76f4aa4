// Typing into an agent's console through a short-lived copy of the engine
// (`pyrvane-engine console-type`), so that the serving engine never attaches
// to another console itself. On Linux no agent has a console route and the
// helper cannot reach another program's terminal, so it ends with "couldn't
// reach the agent's console" after its own checks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "launch/typing_error.h"
#include "model/agent.h"

namespace launch {

constexpr auto kConsoleTypeLimit = std::chrono::seconds(5);

// The helper's words after the program: "console-type", pid, start time,
// "codex" or an empty word, the mode and the payload.
std::vector<std::string> console_type_args(const model::Agent& agent, std::string_view mode,
                                           std::string_view payload);

// Runs the helper (mode "text" or "key") and reads its exit code: 0 is done,
// 3 an uncertain error carrying its standard error, anything else a plain
// error.
TypingStatus console_type(const model::Agent& agent, std::string_view mode, std::string_view payload);

// The same with the engine program given (tests run the engine they built).
TypingStatus console_type(const std::string& engine, const model::Agent& agent, std::string_view mode,
                          std::string_view payload);

}  // namespace launch
