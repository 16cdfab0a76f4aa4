// The agent feed: what the panel shows for the Inbox and Agents views when
// no chat and no launch preview is open. WAITING lists the agents waiting on
// the user as cards (new turns, then EARLIER with Clear all); AGENTS lists
// every watched agent as a row, then the finished launches that hold cards.
// The feed reads the view model and appends actions; only the More / Less
// of a card's last message changes the screens' state directly.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <string_view>

#include "model/agents/agent.h"
#include "model/cards.h"
#include "model/view_model.h"
#include "ui/panel/screen_context.h"
#include "ui/theme/color.h"

namespace ui::inbox {

// The whole feed: the tabs and close button, then the list in a scroll area
// at most max(height_limit - 200, 240) points high.
void agent_feed(ScreenContext& ctx, float height_limit);

// The tabs "WAITING" and "AGENTS" with their counts, and the close button.
void feed_header(ScreenContext& ctx);
void feed_tab(ScreenContext& ctx, std::string_view text, std::size_t count, bool selected,
              std::optional<model::View> view);
void close_feed_button(ScreenContext& ctx);

// The list of the selected tab.
void agent_list(ScreenContext& ctx);
void empty_state(std::string_view title, std::string_view hint);

// One agent of the AGENTS tab: badge, name and folder, state chip. A click
// opens its chat; a right click its menu.
void agent_row(ScreenContext& ctx, const model::Agent& agent);

// A launch that has ended, with its cards.
void finished_launch(ScreenContext& ctx, const model::CardLaunch& launch);

// "EARLIER" and Clear all.
void earlier_header(ScreenContext& ctx);
void clear_all_button(ScreenContext& ctx);

// A title in Inter Semibold with 0.8 points of letter spacing, not wrapped.
void section_title(std::string_view text, float size, theme::Rgba color);

}  // namespace ui::inbox
