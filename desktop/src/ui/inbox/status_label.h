// The accessible description of an agent's card in the inbox feed: "New, "
// for a new turn, the state word ("Recent" for an agent that is not live)
// and the age of its state, as in "New, Your turn, 5m". It is not drawn;
// the feed attaches it to the status cell of the card's header.
#pragma once

#include <string>

#include "model/agents/agent.h"
#include "ui/a11y/recorder.h"

namespace ui::inbox {

// The status text: prefix, word, ", " and the age (empty without stateSince).
std::string status_text(bool fresh, const model::Agent& agent, double now_ms);

// A label node with the status text and the surrounding layout's enabled flag.
a11y::Node status_label(bool fresh, const model::Agent& agent, double now_ms, bool enabled);

}  // namespace ui::inbox
