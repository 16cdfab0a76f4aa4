// Small readers the launcher uses on the agents' own files before it starts a
// session: the project entry of a task folder in Claude Code's ~/.claude.json
// (whose trust flag the launch sets), and the plan claim in Codex's identity
// token (a free plan cannot run sessions). They work on values the caller has
// already read; none touches a file or fails.
#pragma once

#include <optional>
#include <string>

#include "common/json/writer.h"

namespace launch {

// The member of the identity token's claims that holds the issuer's
// authentication claims, among them `chatgpt_plan_type`.
inline constexpr const char* kCodexAuthClaim = "https://api.openai.com/auth";

// The project entry of `folder_key` in the `projects` object of
// ~/.claude.json: the present value whatever its kind, or, for a folder
// without one, a new default entry inserted under the key: empty
// `allowedTools`, `mcpContextUris`, `enabledMcpjsonServers` and
// `disabledMcpjsonServers` arrays, an empty `mcpServers` object, and false
// `hasClaudeMdExternalIncludesApproved` and
// `hasClaudeMdExternalIncludesWarningShown`. `projects` must be an object.
pv::json::Sorted& claude_json_keys(pv::json::Sorted& projects, const std::string& folder_key);

// The plan text at `chatgpt_plan_type` inside the authentication claim of
// the decoded token claims (an empty text included); none when the claims
// are not an object, the claim is missing or not an object, or the plan is
// not a text.
std::optional<std::string> codex_plan_type(pv::json::Sorted claims);

// True unless the plan is exactly "free" (byte for byte, with case).
bool codex_plan_not_free(std::string plan);

}  // namespace launch
