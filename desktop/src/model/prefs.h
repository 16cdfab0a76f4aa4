// The user's preferences, kept under "prefs" in the state file
// pyrvane-state.json (see app/state_file.h). Every key is optional; a missing
// one takes the default below, and one bad value fails the whole record, so
// that the caller falls back to default_prefs() and never to half a record.
//
// Threads: the application's one Prefs belongs to the UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/writer.h"
#include "model/enums.h"
#include "model/read_rules.h"
#include "model/settings.h"

namespace model {

// The global shortcuts the settings offer; "none" switches one off.
inline constexpr std::array<std::string_view, 4> kMessageHotkeys = {"none", "ctrl+alt+l", "ctrl+alt+space",
                                                                    "ctrl+shift+space"};
inline constexpr std::array<std::string_view, 3> kPointAskHotkeys = {"none", "ctrl+alt+p", "ctrl+alt+k"};
inline constexpr std::string_view kDefaultMessageHotkey = "ctrl+alt+space";
inline constexpr std::string_view kDefaultPointAskHotkey = "ctrl+alt+p";

// The most folders recent_folders keeps.
inline constexpr std::size_t kRecentFolderLimit = 8;

struct Prefs : Readable<Prefs> {
    Edge edge = Edge::Right;               // screen edge the pill stands at
    float pill_top = 0.72f;                // pill top above the work area's bottom, share of its height
    bool open_in_terminal = false;         // New Session opens the agent in a terminal window
    std::string task_agent;                // agent kind for tasks Ask starts; empty: none chosen
    bool screenshot_new_sessions = false;  // a new session's first message carries a screenshot
    bool bus_for_sessions = true;          // new sessions join the maker's bus
    bool computer_use = true;              // agents may use this computer's apps
    bool show_me = true;                   // Show me is available
    bool ask_first = false;                // started agents ask before commands and edits
    bool toolkit_in_sessions = false;      // new sessions get the list of local tools
    bool notifications = true;             // notify when an agent needs the user
    bool notify_finished = true;           // notify when an agent finishes
    std::vector<std::string> muted;        // agent kinds switched off; the inbox skips them
    bool open_at_login = false;            // informative: replaced at start by the real autostart state
    std::string message_hotkey{kDefaultMessageHotkey};      // one of kMessageHotkeys
    std::string point_ask_hotkey{kDefaultPointAskHotkey};   // one of kPointAskHotkeys
    bool automatic_updates = true;                          // check for updates automatically
    bool welcomed = false;                                  // the welcome guide was finished
    std::uint64_t welcome_step = 0;                         // the welcome guide's current step
    std::map<std::string, std::string> model_by_kind;       // agent kind -> model chosen at its last launch
    std::map<std::string, std::string> task_folder_by_app;  // app -> folder of its last task
    std::vector<std::string> recent_folders;  // folders of recent launches, newest first, at most 8
    std::vector<std::string> recent_kinds;    // agent kinds of recent launches, newest first
    std::optional<std::string> bundle;        // kept as read and written back; nothing acts on it

    // Every field at its default.
    static Prefs default_prefs() { return Prefs{}; }

    // The defaults with the six switches of an older settings file:
    // notifications, notify_finished, check_updates -> automatic_updates,
    // welcome_seen -> welcomed, toolkit -> toolkit_in_sessions, bus ->
    // bus_for_sessions. A switch the file lacked takes the Settings default.
    static Prefs seeded_from(const Settings& settings);

    static const pv::json::Table<Prefs>& json_table();

    // The record as a JSON object (its keys sorted byte by byte when
    // written): edge as its word, pill_top widened to 64 bits, bundle as a
    // string or null.
    pv::json::Sorted to_value() const;

    // A hotkey text outside its list is replaced by the list's default (what
    // start-up does to a stored value). Texts compare exactly.
    void reset_unknown_hotkeys();

    // A launch from `folder`: it moves to the front of recent_folders, every
    // earlier copy goes and the list keeps its first 8.
    void remember_folder(std::string_view folder);
    // A launch of `kind`: it moves to the front of recent_kinds (no limit).
    void remember_kind(std::string_view kind);
    // The mute switch of an agent kind: every copy of it leaves muted, and
    // muting appends it once.
    void set_kind_muted(std::string_view kind, bool muted_now);
};

bool message_hotkey_allowed(std::string_view text);
bool point_ask_hotkey_allowed(std::string_view text);

}  // namespace model
