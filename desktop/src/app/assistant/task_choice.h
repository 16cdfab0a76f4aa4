// Which agent kind and which project folder a task from Ask starts with,
// and the small texts around a task. Pure functions over what the engine
// reported; only the folder choice looks at the disk.
//
// Threads: any.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/agents/agent.h"
#include "model/enums.h"
#include "model/new_session_model.h"

namespace assistant {

// What the agent choice reads: the installed report, the harness status
// (none: not reported) and the task agent preference (empty: none).
struct AgentChoiceInput {
    const model::NewSessionModel& report;
    std::optional<model::HarnessState> harness;
    std::string_view task_agent;
};

// Installed "claude" and "codex" were all never set up (true when neither
// is installed); false while nothing was reported.
bool no_ready_claude_or_codex(const AgentChoiceInput& in);
// The kind can start a task without a sign-in first.
bool task_agent_usable(const AgentChoiceInput& in, std::string_view kind);
// The kind for a task that asked for `asked` (empty: none); none when
// nothing is installed.
std::optional<std::string> choose_agent_kind(const AgentChoiceInput& in, std::string_view asked);

inline constexpr std::string_view kFolderMissing =
    "The requested project folder does not exist. Create it or choose an existing folder, then try again.";
inline constexpr std::string_view kFolderUnknown =
    "The requested project folder isn't one Pyrvane knows. Open it in New Session, then try again.";

// The folder a task starts in, or why it cannot start.
struct FolderChoice {
    std::string folder;
    std::optional<std::string> problem;
};

// `asked` is an absolute folder, a project name or empty. An absolute folder
// must exist and, links resolved, be the home folder or under it, or one of
// the suggestions or agents' working folders; it is then used as given. A
// name picks the suggestion or agent folder (newest state first) whose last
// component equals it, else contains it (both ignoring case), else home.
FolderChoice choose_folder(std::string_view asked, const std::string& home,
                           std::span<const std::string> suggestions, std::span<const model::Agent> agents);

// The folder's last component, or the whole text without one.
std::string folder_label(std::string_view folder);

// The question trimmed for the first turn of a thread (when not empty),
// else the prompt the answer gave.
std::string task_prompt(std::string_view question, std::string_view prompt, bool later_turn);

}  // namespace assistant
