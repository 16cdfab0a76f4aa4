/*
 * Maps a Fix to a button caption and hover text, and turns a click on that button into an action:
 * the caller's retry for UseVesmark, and otherwise a request to open the own-key settings.
 */
#include "ui/cards/own_key_fallback.h"

#include <imgui.h>

#include <utility>

#include "ui/components/buttons.h"
#include "ui/components/popup_place.h"

namespace ui::cards {

FixButton fix_button(model::Fix fix) {
    switch (fix) {
        case model::Fix::EditKey: return {"Edit key", "Your own AI key, in Settings › Vesmark"};
        case model::Fix::OpenSettings: return {"Open Settings", "Your own AI key, in Settings › Vesmark"};
        case model::Fix::UseVesmark:
            return {"Ask Vesmark's AI instead",
                    "Asks again with Vesmark's AI, which uses your Vesmark allowance"};
    }
    // Reached only for a value outside the three cases, which then gets the Open Settings button.
    return {"Open Settings", "Your own AI key, in Settings › Vesmark"};
}

void own_key_fallback(std::vector<app::Action>& actions, model::Fix fix, app::Action retry) {
    const FixButton b = fix_button(fix);
    const components::Response r = components::button(b.caption, components::ButtonForm::Compact);
    if (r.hovered) components::tooltip(b.tip);
    if (!r.clicked) return;
    if (fix == model::Fix::UseVesmark) {
        // retry is moved only on this branch; the other fixes drop it.
        actions.push_back(std::move(retry));
    } else {
        actions.push_back(app::Action::OpenOwnKeySettings{});
    }
}

}  // namespace ui::cards
