// The per-kind names the launcher shows and looks up: each agent kind's
// display name (every message that names an agent uses it) and the program
// name searched on the PATH.
#pragma once

#include <array>
#include <string_view>

#include "model/enums.h"

namespace model {

// Every kind, in kind order.
inline constexpr std::array<model::AgentKind, 18> kAllKinds = {
    model::AgentKind::Claude, model::AgentKind::Codex,  model::AgentKind::Opencode,
    model::AgentKind::Pi,     model::AgentKind::Gemini, model::AgentKind::Grok,
    model::AgentKind::Cursor, model::AgentKind::Qwen,   model::AgentKind::Goose,
    model::AgentKind::Aider,  model::AgentKind::Amp,    model::AgentKind::Copilot,
    model::AgentKind::Kimi,   model::AgentKind::Droid,  model::AgentKind::Crush,
    model::AgentKind::Auggie, model::AgentKind::Muse,   model::AgentKind::Vesmark,
};

// "Claude Code", "Codex", ... "Vesmark".
std::string_view kind_display_name(model::AgentKind kind);

// The program name looked up for the kind: "claude", "codex", ...,
// "cursor-agent" for cursor.
std::string_view kind_program(model::AgentKind kind);

}  // namespace model
