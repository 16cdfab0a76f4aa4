// The activation words that reach a running desktop from a second
// instance, the tray menu or a hotkey, and the tray menu itself, as pure
// functions the App's handlers use.
//
// Threads: any.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/services.h"
#include "model/action.h"
#include "model/agents/agent.h"
#include "model/prefs.h"
#include "model/view.h"

namespace app {

// What a word does besides its own special handling (toggle-pill,
// point-press and point-release are the App's): whether it shows the pill,
// and the action handed to the dispatcher.
struct Activation {
    bool show_pill = false;
    std::optional<Action> action;
};

// The word's effect, matched exactly; a word that is none of the fixed ones
// but the id of a listed agent opens that agent; anything else does nothing.
Activation activation_for(std::string_view word, std::span<const model::Agent> agents);

// What the tray menu shows.
struct TrayMenuState {
    std::size_t waiting = 0;  // the inbox's new plus earlier agents
    std::size_t agents = 0;   // the listed agents
    std::string point_ask_hotkey;
    std::string message_hotkey;
    bool pill_hidden = false;
    bool update_available = false;  // a newer release is known
};

// The menu's items, in order; an item without a label is a separator.
std::vector<TrayItem> tray_menu_items(const TrayMenuState& state);

// A hotkey's label: "None" for "none", else each part between plus signs
// with its first letter upper-cased ("ctrl+alt+space" gives Ctrl+Alt+Space).
std::string hotkey_label(std::string_view hotkey);

// The view's debug form: "None", or "Some(<Name>)".
std::string view_debug(const std::optional<model::View>& view);

}  // namespace app
