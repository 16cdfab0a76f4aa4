// The system section of the view model: the agents' status hooks, whether
// notifications are allowed, the update check, the program's version, the
// uninstall's progress and the outcome of sending the logs, as the Settings
// screens show them.
//
// Threads: the records belong to the UI thread; workers report through
// worker messages.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/display.h"
#include "model/read_rules.h"

namespace model {

// The state of one agent kind's status hooks.
enum class HookState : std::uint8_t {
    Off,          // "off": not installed
    On,           // "on": installed and current
    NeedsUpdate,  // "needsUpdate": installed by an older version
};
inline constexpr std::array<std::string_view, 3> kHookStateWords = {"off", "on", "needsUpdate"};

// The release the last update check found.
struct UpdateInfo {
    std::string version;  // the release's version text
    bool newer = false;   // newer than the running program

    bool operator==(const UpdateInfo&) const = default;
    static const pv::json::Table<UpdateInfo>& json_table();  // version, newer
};

// The uninstall's progress; Idle while nothing runs. A dead engine is
// restarted only while it is Idle.
struct Uninstall {
    enum class State : std::uint8_t {
        Idle,       // "idle"
        Removing,   // "removing": the clean-up runs
        Partial,    // "partial": some parts stayed; `failures` names them
        AppFailed,  // "appFailed": the installer's uninstaller failed; `message` says how
    };
    State state = State::Idle;
    std::vector<std::string> failures;  // Partial only: one text per part that stayed, in order
    std::string message;                // AppFailed only

    bool idle() const { return state == State::Idle; }

    bool operator==(const Uninstall&) const = default;
    // The fields of Partial (failures) and of AppFailed (message).
    static const pv::json::Table<Uninstall>& partial_table();
    static const pv::json::Table<Uninstall>& app_failed_table();
};
inline constexpr std::array<std::string_view, 4> kUninstallWords = {"idle", "removing", "partial",
                                                                    "appFailed"};

struct SystemState {
    std::map<std::string, HookState> hooks;     // agent kind id -> its hooks' state
    std::optional<std::string> hooks_error;     // the failure of the last change to the hooks
    bool hooks_busy = false;                    // a change to the hooks is under way
    std::optional<bool> notifications_allowed;  // none until the system has been asked
    std::optional<UpdateInfo> update;           // what the last update check found
    bool checking_updates = false;              // an update check is under way
    std::string version;                        // the program's own version
    Uninstall uninstall;                        // Idle until an uninstall starts
    std::optional<LogsReport> logs;             // the outcome of sending the logs
    std::optional<std::string> update_error;    // why the last update check or install failed
    std::string program_folder;                 // where the running program is; empty: unknown

    // The 11 keys in declaration order; every key has the default above.
    static const pv::json::Table<SystemState>& json_table();
};

inline constexpr std::array<std::string_view, 4> kLogsReportWords = {"sending", "sent", "saved", "failed"};

}  // namespace model

namespace pv::json {

template <>
struct WordTable<model::HookState> {
    static constexpr const auto& words = model::kHookStateWords;
};

// Tagged by "state": {"state": "partial", "failures": [...]}, ["appFailed", "why"].
template <>
struct TypeRule<model::Uninstall> {
    static Status read(const Value& v, model::Uninstall& out, const ReadOptions& o);
};
template <>
struct TextRule<model::Uninstall> {
    static Status read(Pull& p, model::Uninstall& out, const ReadOptions& o);
};

// Tagged by "state": sending, sent {code}, saved {path, error}, failed {error}.
template <>
struct TypeRule<model::LogsReport> {
    static Status read(const Value& v, model::LogsReport& out, const ReadOptions& o);
};
template <>
struct TextRule<model::LogsReport> {
    static Status read(Pull& p, model::LogsReport& out, const ReadOptions& o);
};

}  // namespace pv::json
