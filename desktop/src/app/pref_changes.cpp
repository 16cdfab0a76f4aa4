// The preference changes and what each does besides storing its value:
// start at sign-in, the global hotkeys, the engine's computer use, Show me,
// the notification switches and the inbox.
#include "app/pref_changes.h"

#include <algorithm>

#include "app/app.h"

namespace app {

namespace {

// A linear search; the mute lists are checked against each other both ways and against the kinds
// already emitted.
bool listed(const std::vector<std::string>& list, const std::string& kind) {
    return std::find(list.begin(), list.end(), kind) != list.end();
}

}  // namespace

// Each scalar field gives at most one change, compared with != and pushed in the variant's order,
// so applying the result reproduces edited's values for these fields only.
std::vector<PrefChange> pref_changes(const model::Prefs& current, const model::Prefs& edited) {
    namespace c = pref_change;
    std::vector<PrefChange> out;
    if (edited.open_at_login != current.open_at_login) out.push_back(c::SetOpenAtLogin{edited.open_at_login});
    if (edited.edge != current.edge) out.push_back(c::SetEdge{edited.edge});
    if (edited.message_hotkey != current.message_hotkey)
        out.push_back(c::SetMessageHotkey{edited.message_hotkey});
    if (edited.point_ask_hotkey != current.point_ask_hotkey)
        out.push_back(c::SetPointAskHotkey{edited.point_ask_hotkey});
    if (edited.automatic_updates != current.automatic_updates)
        out.push_back(c::SetAutomaticUpdates{edited.automatic_updates});
    if (edited.screenshot_new_sessions != current.screenshot_new_sessions)
        out.push_back(c::SetScreenshotNewSessions{edited.screenshot_new_sessions});
    if (edited.bus_for_sessions != current.bus_for_sessions)
        out.push_back(c::SetBusForSessions{edited.bus_for_sessions});
    if (edited.computer_use != current.computer_use) out.push_back(c::SetComputerUse{edited.computer_use});
    if (edited.show_me != current.show_me) out.push_back(c::SetShowMe{edited.show_me});
    if (edited.ask_first != current.ask_first) out.push_back(c::SetAskFirst{edited.ask_first});
    if (edited.toolkit_in_sessions != current.toolkit_in_sessions)
        out.push_back(c::SetToolkitInSessions{edited.toolkit_in_sessions});
    if (edited.notifications != current.notifications)
        out.push_back(c::SetNotifications{edited.notifications});
    if (edited.notify_finished != current.notify_finished)
        out.push_back(c::SetNotifyFinished{edited.notify_finished});
    // seen keeps a kind from giving two SetMuted when a list repeats it, and a kind in both lists
    // gives none. Example: current {x, y} and edited {y, z, z} give SetMuted{z, true} then
    // SetMuted{x, false}.
    std::vector<std::string> seen;
    for (const std::string& kind : edited.muted)
        if (!listed(current.muted, kind) && !listed(seen, kind)) {
            seen.push_back(kind);
            out.push_back(c::SetMuted{kind, true});
        }
    // This pass takes kinds dropped from edited, which the first pass cannot have emitted, so here
    // seen only guards against kinds repeated in current.
    for (const std::string& kind : current.muted)
        if (!listed(edited.muted, kind) && !listed(seen, kind)) {
            seen.push_back(kind);
            out.push_back(c::SetMuted{kind, false});
        }
    return out;
}

void App::apply_prefs(const model::Prefs& edited) {
    bool changed = false;
    // |= rather than || so every change is still applied after one has succeeded; changed becomes
    // true if any one took effect.
    for (PrefChange& change : pref_changes(model.prefs, edited)) changed |= apply_pref(std::move(change));
    // With nothing stored, for example a refused hotkey alone, the saved state and the tray menu
    // are left untouched.
    if (!changed) return;
    save_state();
    update_tray_menu();
}

// Applies one change to model.prefs together with its side effect; returns false when the change
// is refused and the preference keeps its old value.
bool App::apply_pref(PrefChange change) {
    namespace c = pref_change;
    model::Prefs& p = model.prefs;
    return std::visit(
        [&](auto& ch) -> bool {
            using T = std::decay_t<decltype(ch)>;
            if constexpr (std::is_same_v<T, c::SetOpenAtLogin>) {
                // The system setting is changed first and the preference stored only after that
                // succeeds, so on failure the preference keeps its old value and a toast says why.
                auto changed = services_->set_open_at_login(ch.on);
                if (!changed.ok()) {
                    set_toast("Couldn't change Open at login: " + changed.error().full_text());
                    return false;
                }
                p.open_at_login = ch.on;
            } else if constexpr (std::is_same_v<T, c::SetEdge>) {
                p.edge = ch.edge;
            } else if constexpr (std::is_same_v<T, c::SetMessageHotkey> ||
                                 std::is_same_v<T, c::SetPointAskHotkey>) {
                // Both hotkeys share this branch: message picks the validator and the field at
                // compile time, and a shortcut that fails its check is refused without being
                // stored.
                constexpr bool message = std::is_same_v<T, c::SetMessageHotkey>;
                if (message ? !model::message_hotkey_allowed(ch.shortcut)
                            : !model::point_ask_hotkey_allowed(ch.shortcut))
                    return false;
                (message ? p.message_hotkey : p.point_ask_hotkey) = ch.shortcut;
                // Both shortcuts are handed over together, the unchanged one included, whichever
                // of them changed.
                services_->set_hotkeys(worker_sender(), p.message_hotkey, p.point_ask_hotkey);
            } else if constexpr (std::is_same_v<T, c::SetAutomaticUpdates>) {
                p.automatic_updates = ch.on;
            } else if constexpr (std::is_same_v<T, c::SetScreenshotNewSessions>) {
                p.screenshot_new_sessions = ch.on;
            } else if constexpr (std::is_same_v<T, c::SetBusForSessions>) {
                p.bus_for_sessions = ch.on;
            } else if constexpr (std::is_same_v<T, c::SetComputerUse>) {
                // The value is stored whatever the engine answers: the computer.prepare request's
                // id is discarded, so no reply is tracked.
                p.computer_use = ch.on;
                (void)send_request(
                    pv::json::Value::object({{"type", pv::json::Value::string("computer.prepare"), {}},
                                             {"enabled", pv::json::Value::boolean(ch.on), {}}}));
            } else if constexpr (std::is_same_v<T, c::SetShowMe>) {
                p.show_me = ch.on;
                // Turning Show me off also stops one already running; turning it on starts nothing
                // here.
                if (!ch.on) stop_show_me();
            } else if constexpr (std::is_same_v<T, c::SetAskFirst>) {
                p.ask_first = ch.on;
            } else if constexpr (std::is_same_v<T, c::SetToolkitInSessions>) {
                p.toolkit_in_sessions = ch.on;
            } else if constexpr (std::is_same_v<T, c::SetNotifications> ||
                                 std::is_same_v<T, c::SetNotifyFinished>) {
                (std::is_same_v<T, c::SetNotifications> ? p.notifications : p.notify_finished) = ch.on;
                // The engine always gets both notification flags, the unchanged one at its stored
                // value.
                engine->set_notify_flags(p.notifications, p.notify_finished);
            } else {
                // Only SetMuted reaches this branch, every other variant member being matched
                // above; the inbox is rebuilt once the mute set has changed.
                p.set_kind_muted(ch.kind, ch.muted);
                model.inbox = build_inbox();
            }
            return true;
        },
        change);
}

}  // namespace app
