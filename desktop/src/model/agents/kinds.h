// Display names and home pages of agent kinds, by the kind id an Agent
// carries (claude, codex, ...). Pure look-ups.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace model {

// "Claude Code" for claude. An id outside the table is shown with its first
// character upper-cased (Unicode full case mapping: ß gives SS) and the rest
// unchanged; the empty id gives the empty name.
std::string agent_display_name(std::string_view kind);

// The kind's home page, or none (muse, the empty id, any unknown id).
std::optional<std::string_view> agent_home_page(std::string_view kind);

// The text with its first character upper-cased (Unicode full case mapping,
// root locale: ß gives SS) and the rest unchanged; text that does not start
// with a valid character comes back as it is.
std::string upper_first(std::string_view text);

}  // namespace model
