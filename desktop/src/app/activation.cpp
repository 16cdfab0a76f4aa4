/*
 * Turns activation words into an Activation (whether to show the pill, plus an optional action),
 * builds the tray menu whose item ids are those same words, and formats hotkeys and views as text.
 * tray_menu_items adds hotkey suffixes through hotkey_label, so each label follows the same
 * capitalisation. view_debug picks a name from kViewNames by the View's underlying value, so that
 * array's order decides each name.
 */
#include "app/activation.h"

#include <array>
#include <cctype>

namespace app {

namespace {

constexpr std::array<std::string_view, 7> kViewNames = {"Inbox",     "Agents",   "NewSession", "Vesmark",
                                                        "Assistant", "Routines", "ShowMe"};

// shows sets show_pill, so the pill appears along with the action; acts runs the action alone.
Activation shows(Action action) { return Activation{true, std::move(action)}; }
Activation acts(Action action) { return Activation{false, std::move(action)}; }

// A hotkey of "none" adds nothing here, while hotkey_label would give "None".
std::string hotkey_suffix(std::string_view hotkey) {
    if (hotkey == "none") return {};
    // Four spaces set the hotkey apart from the label, as in "Point & Ask…    Ctrl+Alt+Space".
    return "    " + hotkey_label(hotkey);
}

}  // namespace

Activation activation_for(std::string_view word, std::span<const model::Agent> agents) {
    using model::View;
    // These words show the pill with no action at all.
    if (word == "show" || word == "compact") return Activation{true, std::nullopt};
    if (word == "inbox") return shows(Action::SetView{View::Inbox});
    if (word == "agents") return shows(Action::SetView{View::Agents});
    if (word == "connections") return shows(Action::SetView{View::Vesmark});
    if (word == "ask" || word == "compose") return shows(Action::Compose{std::nullopt});
    if (word == "new") return shows(Action::OpenNewSession{});
    if (word == "capture") return acts(Action::StartPointAsk{});
    if (word == "settings") return acts(Action::OpenSettings{});
    if (word == "updates") return acts(Action::UpdateNow{});
    if (word == "report") return acts(Action::ReportProblem{});
    if (word == "logs") return acts(Action::SendLogs{});
    if (word == "help" || word == "welcome") return acts(Action::ShowWelcome{});
    if (word == "quit") return acts(Action::Quit{});
    // Agent ids are checked only after every fixed word. An agent whose id equals one of those
    // words therefore never opens here.
    if (model::agent_by_id(agents, word) != nullptr) return shows(Action::OpenAgent{std::string(word)});
    return {};
}

std::vector<TrayItem> tray_menu_items(const TrayMenuState& state) {
    std::vector<TrayItem> items;
    auto item = [&](std::string label, std::string id) {
        items.emplace_back(std::move(label), std::move(id));
    };
    // Both the label and the id are empty, which marks the item as a separator.
    auto separator = [&] { items.emplace_back(std::string(), std::string()); };
    item("Waiting (" + std::to_string(state.waiting) + ")", "inbox");
    item("Agents (" + std::to_string(state.agents) + ")", "agents");
    item("New Session or Task\u2026", "new");
    item("Point & Ask\u2026" + hotkey_suffix(state.point_ask_hotkey), "capture");
    item("Message an Agent\u2026" + hotkey_suffix(state.message_hotkey), "compose");
    separator();
    item(state.pill_hidden ? "Show Pyrvane" : "Hide Pyrvane", "toggle-pill");
    item("Settings\u2026", "settings");
    // This item is listed only while a newer release is known.
    if (state.update_available) item("Check for Updates\u2026", "updates");
    separator();
    item("Report a Problem\u2026", "report");
    item("Send Logs\u2026", "logs");
    item("Welcome Guide", "welcome");
    separator();
    item("Quit Vesmark Pyrvane", "quit");
    return items;
}

std::string hotkey_label(std::string_view hotkey) {
    if (hotkey == "none") return "None";
    std::string label(hotkey);
    bool start = true;
    for (char& c : label) {
        if (start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Only the first character and each one after a '+' are upper-cased, so "ctrl+k" gives
        // "Ctrl+K".
        start = c == '+';
    }
    return label;
}

std::string view_debug(const std::optional<model::View>& view) {
    if (!view) return "None";
    return "Some(" + std::string(kViewNames[static_cast<std::size_t>(*view)]) + ")";
}

}  // namespace app
