// Which agent kinds this computer can start, which are signed in to their
// maker's account and which were never set up. Built fresh on every call from
// the program search, a few files in the home folder and a few variables; a
// missing or unreadable file counts as holding nothing, so nothing here fails.
//
// Threads: any thread may build a report.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/folders.h"
#include "common/json/value.h"
#include "common/json/writer.h"
#include "model/enums.h"

namespace launch {

// The installed agents report.
struct InstalledReport {
    std::vector<model::AgentKind> kinds;      // installed kinds in kind order, vesmark possibly last
    bool tmux = false;                        // always false in this engine
    std::vector<model::AgentKind> signed_in;  // installed kinds signed in: claude, codex, grok, gemini order
    std::vector<model::AgentKind>
        never_set_up;  // installed kinds with no sign of set-up: claude, codex order

    // {"kinds":[...],"tmux":false,"signedIn":[...],"neverSetUp":[...]}, compact.
    std::string serialize() const;
    // The same four keys, in that order, for the "installed" event.
    pv::json::Ordered to_value() const;
};

// The kinds of `kinds`, in their order, whose program the program search finds.
std::vector<model::AgentKind> installed_kinds(const std::vector<model::AgentKind>& kinds);

// The whole report; starts the Codex probe prewarm when codex is installed.
InstalledReport installed_report();
InstalledReport installed_report(const pv::EnvLookup& env);

// The report with `kinds` only (the lists empty, tmux false).
InstalledReport installed_kinds_report();

// Kinds whose agent is signed in (claude, codex, grok, gemini order), not yet
// restricted to the installed ones.
std::vector<model::AgentKind> signed_in_kinds(const pv::EnvLookup& env);

// Kinds with no sign of any set-up (claude, codex order), not yet restricted
// to the installed ones.
std::vector<model::AgentKind> never_set_up_kinds(const pv::EnvLookup& env);

// ".claude.json" in the home folder, whose trust flags a launch sets.
std::filesystem::path claude_json_path();
std::filesystem::path claude_json_path(const pv::EnvLookup& env);

// The file's JSON value; none when it cannot be read as UTF-8 text or is not
// one JSON value.
std::optional<pv::json::Value> read_json_file(const std::filesystem::path& path);

}  // namespace launch
