// The chat of one agent: its header (back, badge with the state dot, name
// and place, state chip, Open), the question box when the question can be
// answered in place, the task cards of its launch, and the conversation,
// which keeps its end in view while scrolled to the end. Everything is
// rebuilt from the model each frame; clicks become actions.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <string>

#include "model/agents/agent.h"
#include "model/agents/chat.h"
#include "ui/panel/screen_context.h"

namespace ui::chat {

void chat_view(ScreenContext& ctx, const model::Agent& agent, float available_height);
void chat_header(ScreenContext& ctx, const model::Agent& agent);

// The agent kind's badge, side points square, with the state dot on its
// bottom-right corner (radius 0.17 side, overhanging by 2 points).
void agent_badge(ScreenContext& ctx, const model::Agent& agent, float side);

// The header's state chip: a dot and the state word for a live agent, the
// grey "Recent" pill otherwise.
void state_chip(const model::Agent& agent);

// The messages part: notices, the loading line, the bubbles and "Working…".
void message_list(ScreenContext& ctx, const model::Agent& agent);

// One message: a one-line tool row, or an agent or user bubble capped at
// 280 / 200 points until expanded.
void message_bubble(ScreenContext& ctx, const model::ChatMessage& message, const std::string& key);

// The blocks of a bubble's text; the copy and link clicks become actions.
void bubble_blocks(ScreenContext& ctx, std::string_view text, const std::string& key);

// The entries of an agent row's right-click menu.
void agent_context_menu(ScreenContext& ctx, const model::Agent& agent);

// The user bubble's width for its shown text in the available width.
float user_bubble_width(std::string_view shown, float available);

}  // namespace ui::chat
