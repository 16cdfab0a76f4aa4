// The reply composer under a chat: a multi-line field over the recipient's
// draft that grows up to 80 points and then scrolls, the microphone cell
// and the round send button. Enter (no modifier) sends when the reply is
// sendable and never adds a line; Shift+Enter adds one.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include "model/agents/agent.h"
#include "model/inputs.h"
#include "ui/components/response.h"
#include "ui/panel/screen_context.h"

namespace ui::chat {

// The composer row for one agent.
void dictation_composer(ScreenContext& ctx, const model::Agent& agent);

// The width of the field beside the microphone and send buttons: the
// available width less their 46 points, never below 50.
float composer_width(float available);

// The text field alone, width points wide, editing drafts' recipient's text.
components::Response composer(model::Drafts& drafts, const model::Agent& agent, float width,
                              bool take_focus = false);

// The recipient's draft is not empty, no reply is on its way and the
// recipient is this agent.
bool sendable(const model::Model& model, const model::Drafts& drafts, const model::Agent& agent);

// Removes from this frame's input every Enter press without Alt, Ctrl,
// Shift or Super; true when one was there.
bool take_plain_enter();

}  // namespace ui::chat
