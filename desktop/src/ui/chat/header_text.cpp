/*
 * Each function maps an agent, or one of its fields, to a header colour or text. Each reads only
 * its argument and returns a fresh value, so callers may use them in any order each frame.
 */
#include "ui/chat/header_text.h"

namespace ui::chat {

// Idle and Unknown break out of the switch to share the dim white after it, which also covers any
// value outside the listed cases.
theme::Rgba state_color(model::AgentState state) {
    switch (state) {
        case model::AgentState::Working: return theme::opaque(0x4D94FF);
        case model::AgentState::Waiting: return theme::opaque(0x5CCC82);
        case model::AgentState::NeedsInput: return theme::opaque(0xFAB845);
        case model::AgentState::Idle:
        case model::AgentState::Unknown: break;
    }
    return theme::white(89);
}

std::string header_second_line(const model::Agent& agent) {
    if (agent.title) return *agent.title;
    std::string place;
    if (agent.source)
        place = *agent.source;
    else if (agent.tmux)
        place = "tmux " + agent.tmux->target;
    else if (agent.host)
        place = agent.host->app;
    std::string line = agent.project.value_or("");
    // The separator goes in only when there is a project and some place field; e.g. project "api"
    // with tmux target "main:1" gives "api · tmux main:1", while no project gives just the place.
    if (agent.project && (agent.source || agent.tmux || agent.host)) line += " · ";
    return line + place;
}

std::string recent_tooltip(const model::Agent& agent) {
    return "A " + agent.source.value_or("app") + " session that isn't running now";
}

std::string ambiguous_notice(std::string_view kind_name) {
    return "Another " + std::string(kind_name) +
           " session works in this folder, so Pyrvane can't tell which conversation is this one. Turn on "
           "hooks "
           "(Claude Code) or start it with --resume <id> for an exact match.";
}

std::string unreadable_notice(std::string_view kind_name) {
    return "Pyrvane can't read " + std::string(kind_name) +
           " conversations yet. Click Open to see it in its terminal.";
}

}  // namespace ui::chat
