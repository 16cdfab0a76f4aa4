// Pure helpers of the App: the problem report's mail link, the diagnostic
// lines about sessions and Ask tasks, the default task folder, the hooks
// status reading, the check of picked images and the reply recipient.
//
// Threads: any; none keeps state.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "model/agents/agent.h"
#include "model/ask/task_link.h"
#include "model/display.h"
#include "model/system_state.h"

namespace app {

// The address the problem report is mailed to.
inline constexpr std::string_view kSupportAddress = model::kSupportEmail;

// "mailto:<support>?subject=...&body=..." with the version, the platform and
// a summary of the agents and their terminals, every byte but ASCII letters,
// digits and - . _ ~ percent-encoded.
std::string compose_problem_report(std::span<const model::Agent> agents);

// The summary of a list of texts: each distinct text once, in byte order, as
// "<text> ×<count>", joined by ", "; "none" for an empty list.
std::string summarize_texts(std::vector<std::string> texts);

// One line per agent: "- <id> <State> via <via>[ pane <target>][ session <name>]".
std::vector<std::string> describe_sessions(std::span<const model::Agent> agents);

// One line per Ask task link for the diagnostics.
std::vector<std::string> ask_task_lines(std::span<const model::TaskLink> tasks,
                                        std::span<const model::Agent> agents);

// $HOME/Documents/Pyrvane Tasks.
std::filesystem::path default_task_folder_path(const std::filesystem::path& home);

// None when `folder` exists or is created (only the default task folder is
// created); otherwise "Couldn't create <folder>: <why>". A missing folder
// other than the default one gives none: the caller reports it.
std::optional<std::string> default_task_folder(const std::filesystem::path& folder,
                                               const std::filesystem::path& home);

// The hooks state of "claude" and "codex" from the output of the engine's
// `hooks status` (text that is not JSON reads as an empty object).
std::map<std::string, model::HookState> hooks_state_from_status(std::string_view text);

// The picked paths that are PNG, JPEG, GIF or WebP images; fails with
// "Only PNG, JPEG, GIF and WebP images can be added." when paths were given
// and none of them is one.
pv::Result<std::vector<std::filesystem::path>> check_picked_images(
    std::span<const std::filesystem::path> paths);

// The reply recipient: the current one while it is a live agent, else the
// first live agent; none without live agents.
std::optional<std::string> keep_or_pick_recipient(std::span<const model::Agent> agents,
                                                  const std::optional<std::string>& current);

}  // namespace app
