/*
 * Holds the preferences record's JSON table and writer, and the checks of stored hotkeys against
 * the offered lists. It also seeds a record from an older Settings record and updates the recent
 * and muted lists so an entry appears once. Reading goes through json_table with every key
 * defaulted or optional. to_value writes every key back, bundle included as null.
 * reset_unknown_hotkeys brings a read record's hotkeys back into their lists.
 */
#include "model/prefs.h"

#include <algorithm>

namespace model {

using pv::json::field;
using pv::json::Table;

namespace {

// A linear search with exact byte comparison, so "Ctrl+Alt+L" is not found in a list holding
// "ctrl+alt+l".
template <std::size_t N>
bool listed(std::string_view text, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Removes every equal entry, not only the first, so lists read with duplicates are cleaned as
// well.
void erase_all(std::vector<std::string>& list, std::string_view text) {
    std::erase_if(list, [&](const std::string& s) { return s == text; });
}

}  // namespace

bool message_hotkey_allowed(std::string_view text) { return listed(text, kMessageHotkeys); }
bool point_ask_hotkey_allowed(std::string_view text) { return listed(text, kPointAskHotkeys); }

const Table<Prefs>& Prefs::json_table() {
    static const Table<Prefs> t{
        "struct Prefs",
        {
            field<&Prefs::edge>("edge", Need::defaulted),
            field<&Prefs::pill_top>("pill_top", Need::defaulted),
            field<&Prefs::open_in_terminal>("open_in_terminal", Need::defaulted),
            field<&Prefs::task_agent>("task_agent", Need::defaulted),
            field<&Prefs::screenshot_new_sessions>("screenshot_new_sessions", Need::defaulted),
            field<&Prefs::bus_for_sessions>("bus_for_sessions", Need::defaulted),
            field<&Prefs::computer_use>("computer_use", Need::defaulted),
            field<&Prefs::show_me>("show_me", Need::defaulted),
            field<&Prefs::ask_first>("ask_first", Need::defaulted),
            field<&Prefs::toolkit_in_sessions>("toolkit_in_sessions", Need::defaulted),
            field<&Prefs::notifications>("notifications", Need::defaulted),
            field<&Prefs::notify_finished>("notify_finished", Need::defaulted),
            field<&Prefs::muted>("muted", Need::defaulted),
            field<&Prefs::open_at_login>("open_at_login", Need::defaulted),
            field<&Prefs::message_hotkey>("message_hotkey", Need::defaulted),
            field<&Prefs::point_ask_hotkey>("point_ask_hotkey", Need::defaulted),
            field<&Prefs::automatic_updates>("automatic_updates", Need::defaulted),
            field<&Prefs::welcomed>("welcomed", Need::defaulted),
            field<&Prefs::welcome_step>("welcome_step", Need::defaulted),
            field<&Prefs::model_by_kind>("model_by_kind", Need::defaulted),
            field<&Prefs::task_folder_by_app>("task_folder_by_app", Need::defaulted),
            field<&Prefs::recent_folders>("recent_folders", Need::defaulted),
            field<&Prefs::recent_kinds>("recent_kinds", Need::defaulted),
            field<&Prefs::bundle>("bundle", Need::optional),
        }};
    return t;
}

Prefs Prefs::seeded_from(const Settings& s) {
    // Starts from the defaults, so every field not copied below keeps its default value.
    Prefs p;
    p.notifications = s.notifications;
    p.notify_finished = s.notify_finished;
    p.automatic_updates = s.check_updates;
    p.welcomed = s.welcome_seen;
    p.toolkit_in_sessions = s.toolkit;
    p.bus_for_sessions = s.bus;
    return p;
}

pv::json::Sorted Prefs::to_value() const {
    using J = pv::json::Sorted;
    J j = J::object();
    // The edge is written as its word, so the file holds text rather than the enum's number.
    j["edge"] = std::string(word(edge));
    // The float is widened to double for the writer, so the written number can show float
    // rounding; 0.72f becomes about 0.72000003.
    j["pill_top"] = static_cast<double>(pill_top);
    j["open_in_terminal"] = open_in_terminal;
    j["task_agent"] = task_agent;
    j["screenshot_new_sessions"] = screenshot_new_sessions;
    j["bus_for_sessions"] = bus_for_sessions;
    j["computer_use"] = computer_use;
    j["show_me"] = show_me;
    j["ask_first"] = ask_first;
    j["toolkit_in_sessions"] = toolkit_in_sessions;
    j["notifications"] = notifications;
    j["notify_finished"] = notify_finished;
    j["muted"] = muted;
    j["open_at_login"] = open_at_login;
    j["message_hotkey"] = message_hotkey;
    j["point_ask_hotkey"] = point_ask_hotkey;
    j["automatic_updates"] = automatic_updates;
    j["welcomed"] = welcomed;
    j["welcome_step"] = welcome_step;
    j["model_by_kind"] = model_by_kind;
    j["task_folder_by_app"] = task_folder_by_app;
    j["recent_folders"] = recent_folders;
    j["recent_kinds"] = recent_kinds;
    // An absent bundle is still written, as null, so the key is present in every record this
    // writes.
    j["bundle"] = bundle ? J(*bundle) : J(nullptr);
    return j;
}

void Prefs::reset_unknown_hotkeys() {
    // Any text outside the list is replaced: "ctrl+alt+x" becomes "ctrl+alt+space", and so does
    // "Ctrl+Alt+L", because the comparison is exact.
    if (!message_hotkey_allowed(message_hotkey)) message_hotkey = std::string(kDefaultMessageHotkey);
    if (!point_ask_hotkey_allowed(point_ask_hotkey)) point_ask_hotkey = std::string(kDefaultPointAskHotkey);
}

void Prefs::remember_folder(std::string_view folder) {
    // Erasing first keeps the folder once. An existing folder just moves to the front. A new
    // folder added to a full list of 8 makes 9 entries, and the resize drops the oldest.
    erase_all(recent_folders, folder);
    recent_folders.insert(recent_folders.begin(), std::string(folder));
    if (recent_folders.size() > kRecentFolderLimit) recent_folders.resize(kRecentFolderLimit);
}

void Prefs::remember_kind(std::string_view kind) {
    // With no limit, this list grows by one for each distinct kind ever launched.
    erase_all(recent_kinds, kind);
    recent_kinds.insert(recent_kinds.begin(), std::string(kind));
}

void Prefs::set_kind_muted(std::string_view kind, bool muted_now) {
    // Erase-then-append means muting twice leaves one copy, and unmuting removes every copy.
    erase_all(muted, kind);
    if (muted_now) muted.emplace_back(kind);
}

}  // namespace model
