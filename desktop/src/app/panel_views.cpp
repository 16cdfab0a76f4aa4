// The panel's view, the open chat's history request, the tray menu, the
// activation words and the welcome guide's bookkeeping.
#include "app/activation.h"
#include "app/app.h"
#include "model/debug_log.h"

namespace app {

using pv::json::Value;

namespace {

// A release of the Point & Ask hotkey this long after its press dictates.
constexpr std::chrono::milliseconds kHoldToDictate{350};
constexpr std::uint64_t kLastWelcomeStep = 3;

}  // namespace

void App::set_view(std::optional<model::View> view) {
    const std::optional<model::View> old = model.panel;
    if (old == model::View::ShowMe && view != model::View::ShowMe) stop_show_me();
    if (view == old) return;
    model::debug_line("panel " + view_debug(old) + " -> " + view_debug(view));
    model.panel = view;
    clear_launch_preview();
    if (!view && model.dictation_offer && !model.dictation_offer->point_ask) {
        // A dictation waiting for its set-up is dropped with its offer.
        model.dictation_offer.reset();
        dictation.offer.reset();
    }
    if (old == model::View::Inbox && refresh_inbox_turns()) {
        model.inbox = build_inbox();
        save_state();
    }
}

void App::request_chat_history() {
    history_requested_at = clock_->now();
    if (!model.chat) return;
    std::string agent_id = model.chat->agent_id;
    if (history_request) {
        pending.erase(*history_request);
        history_request.reset();
    }
    auto id = send_request(Value::object(
        {{"type", Value::string("history"), {}}, {"agentId", Value::string(std::move(agent_id)), {}}}));
    if (!id) return;
    pending.emplace(*id, pending::History{});
    history_request = std::move(id);
}

void App::update_tray_menu() {
    TrayMenuState state;
    state.waiting = model.inbox.fresh.size() + model.inbox.earlier.size();
    state.agents = model.agents.size();
    state.point_ask_hotkey = model.prefs.point_ask_hotkey;
    state.message_hotkey = model.prefs.message_hotkey;
    state.pill_hidden = pill_hidden;
    state.update_available = model.system.update && model.system.update->newer;
    std::vector<TrayItem> items = tray_menu_items(state);
    if (items == tray_menu) return;
    tray_menu = items;
    services_->set_tray_menu(std::move(items));
}

void App::handle_activation(std::string_view word) {
    model::debug_line("activate " + std::string(word));
    const Instant now = clock_->now();

    if (word == "toggle-pill") {
        if (!pill_hidden) set_view(std::nullopt);
        pill_hidden = !pill_hidden;
        update_tray_menu();
        return;
    }
    if (word == "point-press") {
        switch (model.point_ask.phase) {
            case model::PointAskPhase::Closed:
                point_ask.pressed_at = now;
                point_ask.hold_armed = true;
                set_view(std::nullopt);
                point_ask.start_at = now;
                return;
            case model::PointAskPhase::Selecting: return;
            default:
                // The press time lets a hold end the recording on release.
                point_ask.pressed_at = now;
                start_dictation({dictation::DictationTarget::Kind::PointAsk, {}});
                return;
        }
    }
    if (word == "point-release") {
        // A hold stops the Point & Ask recording it talked into; a short tap
        // leaves the recording running until the next press.
        std::optional<Instant> pressed = std::exchange(point_ask.pressed_at, std::nullopt);
        if (!pressed) return;
        if (now - *pressed > kHoldToDictate && dictation.for_point_ask && dictation.recorder)
            start_dictation({dictation::DictationTarget::Kind::PointAsk, {}});
        return;
    }

    Activation activation = activation_for(word, model.agents);
    if (activation.show_pill) pill_hidden = false;
    if (activation.action) apply_action(std::move(*activation.action));
    // A panel asked for from outside takes the keyboard: nothing was clicked
    // to give it the focus.
    if (activation.action && model.panel) windows.panel.focus_once = true;
}

void App::note_welcome_shown(std::uint64_t step) {
    if (welcome_open) return;
    model::debug_line("welcome: shown at step " + std::to_string(step + 1));
    ui.welcome_step = std::min(step, kLastWelcomeStep);
    start_hooks_status();
    check_notifications_allowed();
    welcome_open = true;
}

void App::finish_welcome() {
    model::debug_line("welcome: finished on step " + std::to_string(ui.welcome_step + 1));
    welcome_open = false;
    model.prefs.welcomed = true;
    save_state();
    windows.pill.hold_hover = true;
}

}  // namespace app
