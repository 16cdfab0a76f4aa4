/*
 * Maps an agent kind to its display name and program name by indexing one table with the kind's
 * numeric value, so the rows must stay in the same order as the AgentKind enum and kAllKinds.
 */
#include "model/kind_names.h"

#include <cstddef>

namespace model {

namespace {

struct KindNames {
    std::string_view display;  // shown to the user
    std::string_view program;  // searched on the PATH
};

// clang-format off
constexpr std::array<KindNames, 18> kNames = {{
    {"Claude Code", "claude"},
    {"Codex", "codex"},
    {"OpenCode", "opencode"},
    {"Pi", "pi"},
    {"Gemini CLI", "gemini"},
    {"Grok", "grok"},
    {"Cursor", "cursor-agent"},
    {"Qwen Code", "qwen"},
    {"Goose", "goose"},
    {"Aider", "aider"},
    {"Amp", "amp"},
    {"Copilot", "copilot"},
    {"Kimi", "kimi"},
    {"Droid", "droid"},
    {"Crush", "crush"},
    {"Auggie", "auggie"},
    {"Muse", "muse"},
    {"Vesmark", "vesmark"},
}};
// clang-format on

}  // namespace

// Precondition: the kind's value indexes a row, so it must lie from 0 to 17.
std::string_view kind_display_name(model::AgentKind kind) {
    return kNames[static_cast<std::size_t>(kind)].display;
}

std::string_view kind_program(model::AgentKind kind) {
    return kNames[static_cast<std::size_t>(kind)].program;
}

}  // namespace model
