// The amber box around an agent's open prompt: the "Use number keys" hint
// while number keys may be used and nothing is answered yet, then the
// question card; a new answer becomes Action::AnswerAgent.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include "model/agents/agent.h"
#include "ui/panel/screen_context.h"

namespace ui::chat {

// Draws nothing for an agent without a prompt id.
void agent_question_box(ScreenContext& ctx, const model::Agent& agent, bool number_keys);

}  // namespace ui::chat
