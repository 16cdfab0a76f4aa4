// One preference change at a time: what the Settings window and the welcome
// guide change, as values the App applies with their side effects
// (App::apply_pref). The ApplyPrefs action carries the edited preferences;
// pref_changes gives the changes that lead there.
//
// Threads: pure values and functions.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "model/prefs.h"

namespace app {

namespace pref_change {
struct SetOpenAtLogin {
    bool on = false;
};
struct SetEdge {
    model::Edge edge = model::Edge::Right;
};
struct SetMessageHotkey {
    std::string shortcut;
};
struct SetPointAskHotkey {
    std::string shortcut;
};
struct SetAutomaticUpdates {
    bool on = false;
};
struct SetScreenshotNewSessions {
    bool on = false;
};
struct SetBusForSessions {
    bool on = false;
};
struct SetComputerUse {
    bool on = false;
};
struct SetShowMe {
    bool on = false;
};
struct SetAskFirst {
    bool on = false;
};
struct SetToolkitInSessions {
    bool on = false;
};
struct SetNotifications {
    bool on = false;
};
struct SetNotifyFinished {
    bool on = false;
};
struct SetMuted {
    std::string kind;
    bool muted = false;
};
}  // namespace pref_change

using PrefChange =
    std::variant<pref_change::SetOpenAtLogin, pref_change::SetEdge, pref_change::SetMessageHotkey,
                 pref_change::SetPointAskHotkey, pref_change::SetAutomaticUpdates,
                 pref_change::SetScreenshotNewSessions, pref_change::SetBusForSessions,
                 pref_change::SetComputerUse, pref_change::SetShowMe, pref_change::SetAskFirst,
                 pref_change::SetToolkitInSessions, pref_change::SetNotifications,
                 pref_change::SetNotifyFinished, pref_change::SetMuted>;

// The changes that turn `current` into `edited`, in the order of the
// variant; a kind muted in one list and not in the other is one SetMuted
// (newly muted first, in `edited`'s order). Fields outside these kinds
// (the pill's place, the remembered folders and models...) are not
// preference changes and are ignored.
std::vector<PrefChange> pref_changes(const model::Prefs& current, const model::Prefs& edited);

}  // namespace app
