// The session scanner: which coding-agent sessions exist on this computer
// right now, and what each of them is doing. One scan looks at the process
// table, the agents' hook events, the engine's hosted pty sessions, Claude
// Code's live files, the agents' transcripts and rollouts and the desktop
// applications' session lists, and gives one Agent record per session.
//
// The scanner keeps caches between scans so that a scan re-reads only what
// changed: process details, the transcript bound to each process, the parsed
// state of each transcript, handle numbers and the desktop applications'
// sessions. The history reader (history/agent_history.h) finds an agent's
// transcript in what the last scan recorded here, and keeps its own cache here.
//
// Threads: a Scanner belongs to the one thread that scans with it (the serve
// scanner thread, or the main thread of `agents` and `history`); it may be
// moved to that thread, never shared. Nothing in it is locked.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/agent.h"
#include "model/history.h"
#include "procs/app_session.h"
#include "procs/claude_projects.h"
#include "procs/handles.h"
#include "procs/history_key.h"
#include "procs/open_files.h"
#include "procs/process_tree.h"
#include "procs/status_cache.h"
#include "readers/opencode.h"

namespace procs {

// The transcript chosen for an agent process.
struct PidTranscript {
    std::filesystem::path path;  // the transcript or rollout file
    bool exact = false;          // found through a session id (true) or guessed (false) when first chosen
};

using PidTranscripts = std::unordered_map<std::uint32_t, PidTranscript>;

// The last opencode status of an agent process, with the database stamps it
// was read under.
struct OpencodeRead {
    readers::OpencodeStamps stamps;  // the database's stamps when read
    model::SessionStatus status;     // what the reader gave, or the bare idle status
};

// The working folder and start of an agent process of the last scan.
struct AgentFolder {
    std::filesystem::path cwd;  // its working folder, as the agent shows it
    std::uint64_t start = 0;    // its start, seconds since the epoch
};

class Scanner {
public:
    // A scanner over the real /proc, every cache empty.
    Scanner();
    // A scanner over another process reader; `proc_root` is where the open
    // files and the hosted sessions' processes are looked up (a folder that
    // does not exist finds none).
    Scanner(std::shared_ptr<platform::ProcReader> reader, std::filesystem::path proc_root);

    // The agent sessions of this moment: process agents by kind, then pid;
    // then the sessions of Codex desktop servers; then the desktop
    // applications' sessions, newest first. Never fails: a source that
    // cannot be read gives nothing.
    std::vector<model::Agent> scan();

    // Keeps a history read for `agent_id`, replacing an older one; a cache
    // that already holds 64 histories is emptied first.
    void remember_history(const std::string& agent_id, const HistoryKey& key,
                          const std::vector<model::ChatMessage>& turns);

    // The reader's status of a transcript or session log, through `statuses`:
    // parsed only when the file's modification time or size changed.
    std::optional<model::SessionStatus> read_status(const std::filesystem::path& path,
                                                    const StatusReader& reader);

    // What the scans keep. The history reader reads claude_by_pid,
    // codex_by_pid_rollout, first_child, agent_folders and app_transcripts,
    // and keeps codex_by_pid, muse_by_pid and history_cache.
    SystemInfo system;                // working folders and environments of agent processes
    DetailCache details;              // command lines and executables, between tables
    std::filesystem::path proc_root;  // "/proc", or the test's stand-in
    HistoryCache history_cache;       // agent id -> history; only the history reader fills it
    std::unordered_map<std::uint32_t, std::uint32_t> first_child;  // agent pid -> its lowest child pid
    StatusCache statuses;                 // parsed state per transcript; dropped after 600 s unused
    TranscriptIndex claude_by_session;    // Claude Code session id -> transcript, while the file exists
    TranscriptIndex codex_by_session;     // Codex session id -> rollout, while the file exists
    PidFiles codex_by_pid;                // the rollout a Codex process holds open; 15 s lookups
    PidFiles muse_by_pid;                 // the session log of a muse process; 15 s lookups
    PidTranscripts claude_by_pid;         // the Claude Code transcript chosen per agent process
    PidTranscripts codex_by_pid_rollout;  // the Codex rollout chosen per agent process
    Ordinals ordinals;                    // handle numbers of agent processes
    std::unordered_map<std::uint32_t, OpencodeRead> opencode_by_pid;  // the last opencode status per process
    std::unordered_map<std::uint32_t, AgentFolder> agent_folders;  // agent pid -> folder and start; last scan
    AppTranscripts app_transcripts;  // desktop-app session id -> kind and transcript; last scan
    AppOrdinals app_ordinals;        // handle numbers of desktop-app sessions
    // The desktop applications' sessions, newest first, and when they were read.
    std::optional<std::pair<Instant, std::vector<AppSession>>> app_sessions;

    std::uint64_t status_parses = 0;  // transcripts and session logs parsed so far (status-cache misses)
};

// The since bound of a guess: a guessed file is not older than the process
// start minus 60 seconds (0 below that), in ms since the epoch.
std::uint64_t since_bound_ms(std::uint64_t start_s);

}  // namespace procs
