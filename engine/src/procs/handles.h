// Agent ids and handles. An id names one session for as long as it lives; a
// handle is the short label people use ("claude-1", "codex-app-2"), numbered
// per kind (or per desktop app) from 1, reusing the lowest free number.
//
// Threads: the ordinal maps belong to the scanner's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "model/enums.h"

namespace procs {

// pid -> kind and number of that agent process's handle.
using Ordinals = std::unordered_map<std::uint32_t, std::pair<model::AgentKind, std::uint64_t>>;
// agent id -> prefix and number of a desktop-application session's handle.
using AppOrdinals = std::unordered_map<std::string, std::pair<std::string, std::uint64_t>>;
// agent id -> kind and transcript of a desktop-application session.
using AppTranscripts = std::unordered_map<std::string, std::pair<model::AgentKind, std::filesystem::path>>;

// The number of process `pid`: the stored one, else the lowest number from 1
// that no entry of the same kind holds, which is then stored.
std::uint64_t process_ordinal(Ordinals& ordinals, std::uint32_t pid, model::AgentKind kind);

// The number of a desktop-application session: the stored one, else the
// lowest number from 1 that no entry with the same prefix holds, then stored.
std::uint64_t app_ordinal(AppOrdinals& ordinals, const std::string& agent_id, std::string_view prefix);

// The handle prefix of a desktop app's sessions: "cowork" for "Cowork", else
// the kind's word and "-app" ("claude-app", "codex-app").
std::string app_handle_prefix(model::AgentKind kind, std::string_view app);

// "<kind>-<n>" and "<prefix>-<n>".
std::string handle(std::string_view prefix, std::uint64_t ordinal);

// "<kind>:<pid>:<start>" of an agent process.
std::string process_agent_id(model::AgentKind kind, std::uint32_t pid, std::uint64_t start);
// "<kind>:session:<id>" of a session from a desktop app's own list.
std::string app_session_agent_id(model::AgentKind kind, std::string_view session_id);
// "codex:<pid>:<start>:<id>" of a session of a Codex desktop server.
std::string codex_server_session_id(std::uint32_t pid, std::uint64_t start, std::string_view session_id);

}  // namespace procs
