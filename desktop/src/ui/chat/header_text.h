// The texts and colours of the chat header that follow from the agent alone:
// the state colour of its dots, the second line under the name, the Recent
// pill's tooltip and the notices of the message list.
#pragma once

#include <string>
#include <string_view>

#include "model/agents/agent.h"
#include "ui/theme/color.h"

namespace ui::chat {

// The colour of a state dot: blue working, green waiting, amber needs input,
// white 35 % idle and unknown.
theme::Rgba state_color(model::AgentState state);

// The header's second line: the title when present, else the present items
// of [project, place] joined with " · ", place being the first present of
// source, "tmux " + pane target and the host app; empty when none is present.
std::string header_second_line(const model::Agent& agent);

// "A <source or app> session that isn't running now".
std::string recent_tooltip(const model::Agent& agent);

// The notice of an agent whose session is ambiguous, and the one of a kind
// whose conversations the engine cannot read, with the kind's display name.
std::string ambiguous_notice(std::string_view kind_name);
std::string unreadable_notice(std::string_view kind_name);

}  // namespace ui::chat
