/*
 * Builds the accessible text of a card's status cell ("New, " if fresh, then the state word or
 * Recent, then the age) and wraps it in a label node.
 */
#include "ui/inbox/status_label.h"

#include "ui/components/ages.h"

namespace ui::inbox {

std::string status_text(bool fresh, const model::Agent& agent, double now_ms) {
    std::string text = fresh ? "New, " : "";
    text += model::is_live(agent) ? std::string(components::state_chip_word(agent.state)) : "Recent";
    text += ", ";
    // An empty age leaves the trailing ", ".
    text += components::relative_age(agent.state_since, now_ms);
    return text;
}

a11y::Node status_label(bool fresh, const model::Agent& agent, double now_ms, bool enabled) {
    a11y::Node node;
    node.role = a11y::Role::Label;
    node.label = status_text(fresh, agent, now_ms);
    node.enabled = enabled;
    return node;
}

}  // namespace ui::inbox
