// The panel's body: the engine line while the engine is not ready, the
// app-access banner while app access is held, the screen of the current
// view, then the dictation offer, the toast and, under an agent's chat, the
// reply box. It reads the view model only; clicks become actions.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <optional>
#include <string>

#include "model/agents/agent.h"
#include "model/ui_state.h"
#include "ui/panel/panel_screens.h"
#include "ui/panel/screen_context.h"

namespace ui {

// Draws the body into the current layout, `width` points wide (the panel's
// 380), hosting `screens`.
void panel_body(ScreenContext& ctx, float width, float height_limit,
                const PanelScreens& screens = desktop_panel_screens());

// The Ask view: the thread (or its empty state) and the input box.
void assistant_view(ScreenContext& ctx, float height_limit,
                    const PanelScreens& screens = desktop_panel_screens());

// The height of the Vesmark view's scroll area: height_limit - 60, at least 200.
float vesmark_scroll_height(float height_limit);

// The agent whose chat is open: the first agent with the chat's id, or null
// without a chat or when the agent has gone.
const model::Agent* chat_agent(const model::Model& model);

// The Ask view's signature of the conversation, none without turns.
std::optional<model::AskSignature> ask_signature(const model::AssistantModel& assistant);

// The note above the reply box for an agent the program cannot type into;
// none when it can.
std::optional<std::string> reply_note(const model::Agent& agent);

namespace inbox {

// The line about the engine when it is not ready.
void engine_status_line(ScreenContext& ctx);

}  // namespace inbox

namespace chat {

// The reply box under an agent's chat: the note, then the framed composer.
void reply_copied_hint(ScreenContext& ctx, const model::Agent& agent,
                       const PanelScreens& screens = desktop_panel_screens());

}  // namespace chat

}  // namespace ui
