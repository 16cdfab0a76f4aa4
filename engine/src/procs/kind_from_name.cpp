/*
 * Maps a program name to its agent kind with an exact scan of a fixed table; the one prefix rule,
 * for muse builds, is tried only after every exact name misses.
 */
#include "procs/kind_from_name.h"

#include <iterator>

namespace procs {

namespace {

struct ProgramName {
    std::string_view name;
    model::AgentKind kind;
};

using model::AgentKind;

constexpr ProgramName kProgramNames[] = {
    {"claude", AgentKind::Claude},
    {"codex", AgentKind::Codex},
    {"opencode", AgentKind::Opencode},
    {"pi", AgentKind::Pi},
    {"gemini", AgentKind::Gemini},
    {"grok", AgentKind::Grok},
    {"cursor-agent", AgentKind::Cursor},
    {"qwen", AgentKind::Qwen},
    {"goose", AgentKind::Goose},
    {"aider", AgentKind::Aider},
    {"amp", AgentKind::Amp},
    {"copilot", AgentKind::Copilot},
    {"kimi", AgentKind::Kimi},
    {"droid", AgentKind::Droid},
    {"crush", AgentKind::Crush},
    {"auggie", AgentKind::Auggie},
    {"muse", AgentKind::Muse},
    {"vesmark", AgentKind::Vesmark},
};
// Adding an agent kind word without a row here fails to compile, so the table and the kinds stay
// the same size.
static_assert(std::size(kProgramNames) == model::kAgentKindWords.size(), "one program name per agent kind");

// Names such as "muse-bin-x64" are muse as well.
constexpr std::string_view kMuseBinPrefix = "muse-bin-";

}  // namespace

std::optional<model::AgentKind> kind_from_name(std::string_view name) {
    for (const auto& row : kProgramNames)
        if (row.name == name) return row.kind;
    // Tried after the table, so plain "muse" matches there; the bare prefix "muse-bin-" also
    // counts as muse.
    if (name.starts_with(kMuseBinPrefix)) return AgentKind::Muse;
    return std::nullopt;
}

}  // namespace procs
