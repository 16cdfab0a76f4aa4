// One card of the WAITING tab: an outlined box with the agent's header (badge,
// name and place, the status cell), its title, its task cards, its question,
// its last message with More / Less, and Reply, Open and Dismiss. A click on
// the card that no control inside it used opens the agent's chat; a drag
// that selects text does not.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include "model/agents/agent.h"
#include "ui/panel/screen_context.h"

namespace ui::inbox {

// True when the agent is the one whose reply the composer edits.
bool is_recipient(const ScreenContext& ctx, const model::Agent& agent);

void card_frame(ScreenContext& ctx, const model::Agent& agent, bool fresh);
void card_body(ScreenContext& ctx, const model::Agent& agent, bool fresh);
void card_header(ScreenContext& ctx, const model::Agent& agent, bool fresh);
// Paints the status cell at the cursor, width points wide and 30 high.
void card_status(ScreenContext& ctx, const model::Agent& agent, bool fresh, float width);
void card_question(ScreenContext& ctx, const model::Agent& agent);
void card_footer(ScreenContext& ctx, const model::Agent& agent);
void dismiss_button(ScreenContext& ctx, const model::Agent& agent);

}  // namespace ui::inbox
