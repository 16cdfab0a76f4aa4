// The screens the panel body hosts but does not draw itself: the agent feed,
// the chat, the launch preview, the new-session form, the routines and
// Show me screens, the pieces of the Vesmark and Ask views, the dictation
// offer and the chat's dictation composer. Each slot is filled by the part
// that draws it; a slot left empty draws nothing (never a stand-in).
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "model/agents/agent.h"
#include "model/ui_state.h"
#include "ui/panel/screen_context.h"

namespace ui {

// What the Ask thread is given.
struct AskThreadArgs {
    float height_limit = 0;
    std::optional<std::uint64_t> task_turn;  // the newest turn with a task
    bool changed = false;                    // the conversation changed since the last frame
    model::AskSignature signature;           // this frame's signature
};

struct PanelScreens {
    std::function<void(ScreenContext&, float height_limit)> new_session_form;
    std::function<void(ScreenContext&)> routines;  // inside the body's scroll area
    std::function<void(ScreenContext&)> show_me_guide;
    std::function<void(ScreenContext&)> launch_preview;
    std::function<void(ScreenContext&, const model::Agent&, float height_limit)> chat;
    std::function<void(ScreenContext&, float height_limit)> agent_feed;
    std::function<void(ScreenContext&, std::string_view title)> form_header;
    std::function<void(ScreenContext&)> vesmark_intro_header;
    std::function<void(ScreenContext&, bool panel_form)> account_card;
    std::function<void(ScreenContext&, bool panel_form)> vesmark_desktop_card;
    std::function<void(ScreenContext&)> dictation_offer;
    std::function<void(ScreenContext&, const model::Agent&)> dictation_composer;
    std::function<void(ScreenContext&, const AskThreadArgs&)> ask_thread;
    std::function<void(ScreenContext&)> ask_empty_state;
    std::function<void(ScreenContext&)> ask_input_box;
};

// The program's screens, every slot filled.
const PanelScreens& desktop_panel_screens();

}  // namespace ui
