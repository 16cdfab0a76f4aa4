// The launch registry: every agent task started with the task tools is
// admitted here first. Admission gives the launch an id, a secret key (kept
// in a private key file for the launch's `cards-mcp`; cards.db keeps only its
// SHA-256 digest), a launches row and the MCP command the agent runs. The
// registry also records a launch's terminal session and how its start went,
// deletes launches whose start was called off, prunes old ended launches and
// sweeps launches whose terminal session is gone.
//
// Threads: any. Each operation holds the store lock only for its statements;
// notifications and key-file removal come after it is released.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cards/cards_db.h"
#include "common/result.h"
#include "model/enums.h"

namespace cards {

// Ended launches without an open card kept at admission, newest first.
inline constexpr std::int64_t kKeptEndedLaunches = 200;
// A launch is swept only once it is older than this.
inline constexpr std::int64_t kSweepAgeMs = 30'000;
// A launch whose start failed with no session is ended once it is older than this.
inline constexpr std::int64_t kFailedStartAgeMs = 600'000;
// The status a failed start leaves, before the error.
inline constexpr std::string_view kStartFailedPrefix = "Start unconfirmed: ";

// What admission returns: the command the agent runs as its MCP server.
struct McpCommand {
    std::string launch_id;          // the admitted launch's id
    std::string program;            // the engine's stable copy
    std::vector<std::string> args;  // "cards-mcp" and the launch id
};

// The SHA-256 digest of a key's bytes, as launches.key stores it.
std::array<std::uint8_t, 32> key_digest(std::string_view key);

// Whether two byte strings are equal, looking at every byte whatever the
// first difference (lengths must match).
bool same_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// The key file of a launch under a support folder.
std::filesystem::path key_file(const std::filesystem::path& support_dir, std::string_view launch_id);

// Removes the temporary files of key-file writes that a crash cut short.
void remove_unfinished_key_files(const std::filesystem::path& support_dir);

// The launch's title: the first line of `text`, trimmed, clipped to 80 characters.
std::string launch_title(std::string_view text);

// Admits a launch in `store`: claude, codex and vesmark only; the id given
// (canonical, not yet admitted) or a new one. Nothing on any failure.
std::optional<McpCommand> admit_launch_in(CardStore& store, const std::filesystem::path& support_dir,
                                          const std::string& program, model::AgentKind kind,
                                          const std::filesystem::path& cwd, std::string_view title_text,
                                          const std::optional<std::string>& launch_id);
// The same with the published store, the support folder and the engine copy;
// nothing when the cards are off.
std::optional<McpCommand> admit_launch(model::AgentKind kind, const std::filesystem::path& cwd,
                                       std::string_view title_text,
                                       const std::optional<std::string>& launch_id);

// The key of a launch, read from its key file (for `cards-mcp`). Errors:
// "not a launch id"; "this launch isn't registered with Pyrvane" over the file error.
pv::Result<std::string> read_launch_key(const std::filesystem::path& support_dir, std::string_view launch_id);
pv::Result<std::string> read_launch_key(std::string_view launch_id);

// Records the launch's terminal session (none clears it) and notifies.
pv::Status set_launch_session(CardStore& store, std::string_view launch_id,
                              const std::optional<std::string>& session);

// The same with the published store; "Cards aren't available." when the cards
// are off.
pv::Status set_launch_session(std::string_view launch_id, const std::optional<std::string>& session);

// Whether this engine serves the cards (a store is published).
bool cards_running();

// Whether the launch's agent has reached its task tools: its `cards-mcp`
// greeted the card pipe with the launch's key. False when there is no such
// launch or it cannot be read; with the published store, also when the cards
// are off.
bool launch_reached_tools(CardStore& store, std::string_view launch_id);
bool launch_reached_tools(std::string_view launch_id);

// Marks a launch ended in the published store (nothing when the cards are
// off): for a start that failed after admission with no session running.
void end_launch(std::string_view launch_id);

// Records the outcome of a start: a failure as the launch's status, a
// success as its session. Gives `error` (none on success) back unchanged.
void set_launch_status(CardStore& store, const std::optional<McpCommand>& command,
                       const std::optional<std::string>& session, const pv::Error* error);
// The same with the published store; nothing when the cards are off.
void set_launch_status(const std::optional<McpCommand>& command, const std::optional<std::string>& session,
                       const pv::Error* error);

// Deletes a launch whose start was called off, its cards and its key file.
void delete_launch_in(CardStore& store, const std::filesystem::path& support_dir, std::string_view launch_id);
void delete_launch(std::string_view launch_id);

// The launch's kind and folder; the caller holds the store lock. "no such
// launch" when there is no row.
pv::Result<std::pair<std::string, std::string>> launch_kind_and_cwd(Db& db, std::string_view launch_id);

// How the sweep asks whether a session's program still runs: true or false,
// or an error when the session cannot be asked.
using SessionAlive = std::function<pv::Result<bool>(const std::string& session)>;

// Ends open launches whose terminal session is gone (its ".ended" marker in
// `pty_dir`, or the session reports its program dead), and launches whose
// start failed without a session. Every failure is ignored.
void sweep_stale_launches(CardStore& store, const std::filesystem::path& pty_dir, const SessionAlive& alive);
// The same with the support folder's pty folder and the session hosts.
void sweep_stale_launches(CardStore& store);

}  // namespace cards
