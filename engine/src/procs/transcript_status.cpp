/*
 * Finds the transcript or session file an agent process writes, reads its status and rates the
 * match as exact or guessed. transcript_status picks a path by agent kind. Claude and Codex first
 * try sources that name the file: a hook event, the live file, the command line, or a rollout held
 * open. Failing those, they use a binding kept in the scanner from an earlier call while its file
 * exists, and last guess the newest file of the working folder. Bindings and the Codex session
 * index live in the scanner, and codex_hook_event both reads and fills that same index.
 */
#include "procs/transcript_status.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "procs/classify.h"
#include "procs/claude_projects.h"
#include "procs/codex_rollouts.h"
#include "readers/file_meta.h"
#include "readers/gemini_chat.h"
#include "readers/muse_session.h"
#include "readers/opencode.h"
#include "readers/pi_session.h"

namespace procs {

namespace fs = std::filesystem;
using model::AgentKind;
using model::SessionMatch;

namespace {

// A file counts as there when file_meta can read its metadata, so a file deleted since it was
// bound ends the binding's use.
bool file_there(const fs::path& p) { return readers::file_meta(p).has_value(); }

// The cached binding of `pid` while its file is there.
std::optional<PidTranscript> kept_binding(const PidTranscripts& bindings, std::uint32_t pid) {
    auto it = bindings.find(pid);
    // A binding whose file is gone is not returned but stays in the map until read_bound replaces
    // it.
    if (it == bindings.end() || !file_there(it->second.path)) return std::nullopt;
    return it->second;
}

// Every path bound to any pid, this process's own included, in map order; the folder guesses
// receive it with the folder.
std::vector<fs::path> bound_paths(const PidTranscripts& bindings) {
    std::vector<fs::path> out;
    out.reserve(bindings.size());
    for (const auto& [pid, bound] : bindings) out.push_back(bound.path);
    return out;
}

// Stores the binding, reads the file and rates the finding.
TranscriptFinding read_bound(Scanner& s, PidTranscripts& bindings, std::uint32_t pid, PidTranscript bound,
                             const StatusReader& reader) {
    // The binding is stored before reading, so a file that yields no status stays bound for the
    // next scan.
    bindings.insert_or_assign(pid, bound);
    TranscriptFinding f;
    f.status = s.read_status(bound.path, reader);
    // Match is set only with a status; a bound file that gives none leaves the finding at None.
    if (f.status) f.match = bound.exact ? SessionMatch::Exact : SessionMatch::Guessed;
    return f;
}

// The order is the hook's transcript path, then the live file's session id, then a session id in
// the command line (all exact), then the kept binding, then a guess from the project folder (not
// exact).
TranscriptFinding claude(Scanner& s, const ProcEntry& entry, const model::HookEvent* hook,
                         const model::ClaudeLive* live) {
    std::optional<PidTranscript> found;
    if (hook != nullptr && hook->transcript_path) found = PidTranscript{*hook->transcript_path, true};
    if (!found && live != nullptr && live->session_id && valid_session_id(*live->session_id)) {
        if (auto path = claude_transcript_by_id(s.claude_by_session, *live->session_id))
            found = PidTranscript{*path, true};
    }
    if (!found) {
        if (auto id = claude_session_id(entry.cmd)) {
            if (auto path = claude_transcript_by_id(s.claude_by_session, *id))
                found = PidTranscript{*path, true};
        }
    }
    // A kept binding carries the exactness it was stored with, so an earlier guess stays Guessed
    // on later scans.
    if (!found) found = kept_binding(s.claude_by_pid, entry.pid);
    if (!found && entry.cwd) {
        // The project folder name is built from the cwd in its lossy UTF-8 form.
        const fs::path folder = claude_projects() / claude_project_name(pv::utf8_lossy(entry.cwd->native()));
        if (auto guess =
                newest_project_transcript(folder, bound_paths(s.claude_by_pid), since_bound_ms(entry.start)))
            found = PidTranscript{guess->first, false};
    }
    // No source found gives an empty finding with no status, a None match and no binding stored.
    if (!found) return {};
    return read_bound(s, s.claude_by_pid, entry.pid, *found, claude_status);
}

// The rollout listed for the process whose name ends in "-<id>.jsonl".
std::optional<fs::path> rollout_named(const std::vector<fs::path>& files, const std::string& id) {
    // For id "abc" the tail is "-abc.jsonl"; the first file in list order whose lossy UTF-8 path
    // ends in it wins.
    const std::string tail = "-" + id + ".jsonl";
    for (const fs::path& file : files)
        if (pv::utf8_lossy(file.native()).ends_with(tail)) return file;
    return std::nullopt;
}

// The rollout of thread `id` through the scanner's index, else found among
// `files` and added to the index.
std::optional<fs::path> rollout_of_thread(Scanner& s, const std::string& id,
                                          const std::vector<fs::path>& files) {
    // An index entry is trusted only while its file exists; otherwise the listed files are
    // searched, and a hit replaces the entry while a miss leaves it as is.
    if (auto it = s.codex_by_session.find(id); it != s.codex_by_session.end() && file_there(it->second))
        return it->second;
    auto named = rollout_named(files, id);
    if (named) s.codex_by_session.insert_or_assign(id, *named);
    return named;
}

TranscriptFinding codex(Scanner& s, const ProcEntry& entry, const model::HookEvent* hook) {
    // The rollout the process (or its first child) holds open is its own; no binding is kept for it.
    std::optional<fs::path> open =
        codex_rollout_for_pid(s.codex_by_pid, s.proc_root, entry.pid, Instant::clock::now());
    // The first child from the scanner's map is tried only when the process itself holds no
    // rollout.
    if (!open) {
        if (auto child = s.first_child.find(entry.pid); child != s.first_child.end())
            open = codex_rollout_for_pid(s.codex_by_pid, s.proc_root, child->second, Instant::clock::now());
    }
    // An open rollout ends the search even when its read gives no status: the hook and the guesses
    // are not tried then.
    if (open) {
        TranscriptFinding f;
        f.status = s.read_status(*open, codex_status);
        if (f.status) f.match = SessionMatch::Exact;
        return f;
    }

    // files() lists the rollouts at most once per call, and only when a valid hook id or the
    // folder guess needs them; a kept binding with no valid hook id lists nothing.
    std::optional<std::vector<fs::path>> listed;  // the rollouts of the process's days, listed once
    const auto files = [&]() -> const std::vector<fs::path>& {
        if (!listed) listed = codex_rollout_files(codex_rollouts(), entry.start);
        return *listed;
    };
    std::optional<PidTranscript> found;
    // The hook's session id is checked before it is looked up, and a rollout found through it is
    // exact.
    if (hook != nullptr && hook->session_id && valid_session_id(*hook->session_id)) {
        if (auto path = rollout_of_thread(s, *hook->session_id, files())) found = PidTranscript{*path, true};
    }
    if (!found) found = kept_binding(s.codex_by_pid_rollout, entry.pid);
    // Unlike the Claude guess, this one filters the day's rollouts by the cwd itself rather than a
    // project folder.
    if (!found && entry.cwd) {
        if (auto guess = newest_codex_rollout(files(), bound_paths(s.codex_by_pid_rollout),
                                              since_bound_ms(entry.start), *entry.cwd))
            found = PidTranscript{guess->first, false};
    }
    if (!found) return {};
    return read_bound(s, s.codex_by_pid_rollout, entry.pid, *found, codex_status);
}

// What stands for an agent whose store shows no session for its folder.
model::SessionStatus bare_idle() {
    // Only the state is set; every other field keeps SessionStatus's default value.
    model::SessionStatus s;
    s.state = model::AgentState::Idle;
    return s;
}

// These wrappers give each reader's status function the shape passed to read_status as a
// StatusReader.
std::optional<model::SessionStatus> pi_status(const fs::path& path, std::uint64_t modified_ms) {
    return readers::pi_session_status(path, modified_ms);
}
std::optional<model::SessionStatus> gemini_status(const fs::path& path, std::uint64_t modified_ms) {
    return readers::gemini_session_status(path, modified_ms);
}
std::optional<model::SessionStatus> muse_status(const fs::path& path, std::uint64_t modified_ms) {
    return readers::muse_session_status(path, modified_ms);
}

// The status of the newest session file of the process's folder: the bare
// idle status without one, guessed when the file gives a status.
TranscriptFinding newest_file(Scanner& s, const std::optional<readers::SessionFile>& file,
                              const StatusReader& reader) {
    TranscriptFinding f;
    // No file gives bare idle with match None; a file whose read fails gives no status and also
    // None.
    if (!file) {
        f.status = bare_idle();
        return f;
    }
    f.status = s.read_status(file->path, reader);
    if (f.status) f.match = SessionMatch::Guessed;
    return f;
}

// opencode: read again only when the database's stamps changed.
TranscriptFinding opencode(Scanner& s, const ProcEntry& entry) {
    // Without database stamps there is no finding at all, not even bare idle.
    const std::optional<readers::OpencodeStamps> stamps = readers::opencode_db_stamps();
    if (!stamps) return {};
    auto kept = s.opencode_by_pid.find(entry.pid);
    // The cache is per pid, so any change of the database's stamps makes every opencode process
    // read again on its next scan.
    if (kept == s.opencode_by_pid.end() || !(kept->second.stamps == *stamps)) {
        // entry.cwd must be set here; transcript_status checks it before calling.
        model::SessionStatus status =
            readers::opencode_session_status(pv::utf8_lossy(entry.cwd->native()), entry.start)
                .value_or(bare_idle());
        kept = s.opencode_by_pid.insert_or_assign(entry.pid, OpencodeRead{*stamps, std::move(status)}).first;
    }
    TranscriptFinding f;
    f.status = kept->second.status;
    // Guessed only when the status names a session; bare idle stands with None.
    f.match = f.status->session_id ? SessionMatch::Guessed : SessionMatch::None;
    return f;
}

}  // namespace

TranscriptFinding transcript_status(Scanner& scanner, const ProcEntry& entry, AgentKind kind,
                                    const model::HookEvent* hook, const model::ClaudeLive* live) {
    switch (kind) {
        case AgentKind::Claude: return claude(scanner, entry, hook, live);
        case AgentKind::Codex: return codex(scanner, entry, hook);
        // Muse is read only through a log tied to the pid, and the match is exact when that log
        // gives a status.
        case AgentKind::Muse: {
            // The log the process writes; the lookup finds none on this system.
            const std::optional<fs::path> log = muse_session_for_pid(scanner.muse_by_pid, entry.pid);
            if (!log) return {};
            TranscriptFinding f;
            f.status = scanner.read_status(*log, muse_status);
            if (f.status) f.match = SessionMatch::Exact;
            return f;
        }
        case AgentKind::Opencode:
            // Opencode, Pi, Vesmark and Gemini are found through the working folder, so without a
            // cwd the finding is empty.
            if (!entry.cwd) return {};
            return opencode(scanner, entry);
        // Pi and Vesmark share the pi reader; the last argument tells latest_pi_session which kind
        // it looks for.
        case AgentKind::Pi:
        case AgentKind::Vesmark:
            if (!entry.cwd) return {};
            return newest_file(scanner,
                               readers::latest_pi_session(pv::utf8_lossy(entry.cwd->native()), entry.start,
                                                          kind == AgentKind::Vesmark),
                               pi_status);
        case AgentKind::Gemini:
            if (!entry.cwd) return {};
            return newest_file(scanner,
                               readers::latest_gemini_chat(pv::utf8_lossy(entry.cwd->native()), entry.start),
                               gemini_status);
        // Any other kind gives an empty finding.
        default: return {};
    }
}

const model::HookEvent* codex_hook_event(Scanner& s, const ProcEntry& entry,
                                         const std::vector<model::HookEvent>& events) {
    // Newest first; of equal times the later one in the list, as for the other kinds.
    std::vector<const model::HookEvent*> newest_first;
    // Walking backwards and then sorting stably by time puts later list entries first among equal
    // times: A(5), B(7), C(5) in that order give B, C, A.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        // Kept are only Codex events whose ancestors include this pid.
        if (it->source != model::word(AgentKind::Codex)) continue;
        if (std::find(it->ancestors.begin(), it->ancestors.end(), entry.pid) == it->ancestors.end()) continue;
        newest_first.push_back(&*it);
    }
    if (newest_first.empty()) return nullptr;
    std::stable_sort(newest_first.begin(), newest_first.end(),
                     [](const model::HookEvent* a, const model::HookEvent* b) { return a->at > b->at; });
    // A single match is returned without looking for its rollout, so nothing is listed.
    if (newest_first.size() == 1) return newest_first.front();
    std::optional<std::vector<fs::path>> listed;  // listed once, when an id is not in the index
    for (const model::HookEvent* e : newest_first) {
        // Events with no valid id are skipped, and the listing happens once, at the first valid
        // id, even when the index already holds that id.
        if (!e->session_id || !valid_session_id(*e->session_id)) continue;
        if (!listed) listed = codex_rollout_files(codex_rollouts(), entry.start);
        // A rollout found by listing is added to the index, so transcript_status finds that thread
        // through the index without searching the listing.
        if (rollout_of_thread(s, *e->session_id, *listed)) return e;
    }
    // When no thread has a rollout, the newest matching event stands anyway.
    return newest_first.front();
}

}  // namespace procs
