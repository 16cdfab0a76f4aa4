// The feed's decisions that need no drawing: which tab is shown, the empty
// state's hint, an agent's place, the edge colour of a card, when a last
// message gets More, the keys Clear all dismisses and the launches listed
// under FINISHED.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/agents/agent.h"
#include "model/cards.h"
#include "model/view_model.h"
#include "ui/theme/color.h"

namespace ui::inbox {

// The AGENTS tab shows when the panel view is agents; WAITING otherwise.
bool agents_tab(const model::Model& model);

// The WAITING count (new and earlier together) and the AGENTS count.
std::size_t waiting_count(const model::Model& model);

// "No agents running." without agents, else "1 agent running." or "3 agents running.".
std::string running_hint(std::size_t agents);

// Where the agent runs: its source, else "tmux " + its pane, else its host app.
std::optional<std::string> agent_place(const model::Agent& agent);

// The present items of `items` joined with " · ".
std::string join_present(std::initializer_list<std::optional<std::string>> items);

// A card's outline: amber at 60 % for the reply recipient, amber at 30 % for
// a new turn, white at 10 % otherwise.
theme::Rgba card_edge(bool recipient, bool fresh);

// The number of Unicode scalar values; an ill-formed byte counts as one.
std::size_t scalar_count(std::string_view text);

// A last message longer than 280 scalar values gets More / Less.
bool has_more(std::string_view last_message);

// The turn keys of the earlier agents that are still in the list, in order.
std::vector<std::string> clear_all_keys(const model::Model& model);

// The launches that ended and hold at least one card, in list order.
std::vector<const model::CardLaunch*> finished_launches(const model::Model& model);

// The status cell's width: 104 points for a new turn, 75 otherwise.
float status_cell_width(bool fresh);

}  // namespace ui::inbox
