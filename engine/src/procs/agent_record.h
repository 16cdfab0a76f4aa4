// One Agent record per session, from the facts the scanner gathered: for an
// agent process its kind, handle number, transcript status, matching hook
// event, Claude Code live file, terminal and bus program; for a session that
// a desktop application runs, that session and its transcript status. And the
// last pass over the whole list that withdraws guesses that cannot be told
// apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/agent.h"
#include "model/claude_live.h"
#include "model/hook_event.h"
#include "model/session_status.h"
#include "platform/process_info.h"
#include "procs/agent_reach.h"
#include "procs/app_session.h"
#include "procs/handles.h"

namespace procs {

// What the scan knows of one agent process besides its table entry.
struct ProcessAgentFacts {
    model::AgentKind kind = model::AgentKind::Claude;       // from its command line
    std::uint64_t ordinal = 1;                              // handle number (process_ordinal)
    std::optional<platform::ProcessInfo> info;              // its process facts; none when unreadable
    std::optional<model::SessionStatus> transcript;         // T: what its transcript says
    model::SessionMatch match = model::SessionMatch::None;  // how surely T belongs to it
    const model::HookEvent* hook = nullptr;                 // its newest hook event (matching_hook_event)
    const model::ClaudeLive* live = nullptr;                // its live file (claude only)
    const std::vector<std::string>* env = nullptr;          // its environment; nullptr when unknown
    std::optional<std::filesystem::path> transcript_path;   // claude: the transcript bound to it
};

// The last component of a working folder ("/home/me/app" gives "app"),
// trailing '/' ignored; nothing for "/", "", and a last component "..".
std::optional<std::string> project_name(std::string_view cwd);

// The record of agent process `entry` (its cwd filled by the scan).
model::Agent process_agent(const Terminals& t, const ProcEntry& entry, const ProcessAgentFacts& facts);

// What a desktop-application session's record is built from.
struct AppSessionFacts {
    std::string id;                      // the agent id
    bool codex = false;                  // kind codex (Codex app or server); claude otherwise
    std::string app;                     // "Codex app", "Claude Desktop" or "Cowork"
    model::SessionStatus status;         // what its transcript says
    std::optional<std::string> cwd;      // its working folder
    bool live = false;                   // true for a Codex desktop server's session
    std::optional<model::HostApp> host;  // the app's host, when known
    std::uint32_t pid = 0;               // the server's pid; 0 for the apps' lists
    std::uint64_t start = 0;             // the server's start; 0 for the apps' lists
    std::filesystem::path transcript;    // its transcript or rollout
};

// The record of a desktop-application session; numbers its handle in
// `ordinals` and records its transcript in `transcripts`.
model::Agent app_session_agent(AppOrdinals& ordinals, AppTranscripts& transcripts,
                               const AppSessionFacts& facts);

// The record of a session from a desktop application's own list: id
// "<kind>:session:<id>", not live, the list's title only where the
// transcript gives none, `host` as the app's folder gives it (app_bundle_host).
model::Agent listed_app_session_agent(AppOrdinals& ordinals, AppTranscripts& transcripts,
                                      const AppSession& session, model::SessionStatus status,
                                      std::optional<model::HostApp> host);

// Withdraws guessed transcripts where two agents of one kind share a folder:
// every record with a cwd whose (kind, cwd) is shared by two or more records
// that are not exact, whose match is guessed and whose state did not come
// from a hook event becomes ambiguous, with state unknown and no status
// fields. The order of the list stays.
void withdraw_ambiguous(std::vector<model::Agent>& agents);

}  // namespace procs
