// The chat history of one agent session as the engine writes it: for the
// `history` subcommand (pretty, keys role, text, at) and for the history
// result event (values, keys sorted when written). Never read back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/writer.h"

namespace model {

enum class Role : std::uint8_t { User, Agent, Tool };
inline constexpr std::array<std::string_view, 3> kRoleWords = {"user", "agent", "tool"};

std::string_view word(Role r);

struct ChatMessage {
    Role role = Role::User;         // who speaks in this step
    std::string text;               // what was said; for a tool step a one-line summary of the call
    std::optional<std::string> at;  // when, as a time text; left out when absent

    // The step as a value: role, text and, when the step has a time, at.
    pv::json::Sorted serialize() const;
    // The list as the `history` subcommand prints it, "[]" when empty
    // (without the final line break).
    static std::string serialize_list_pretty(const std::vector<ChatMessage>& messages);

    bool operator==(const ChatMessage&) const = default;
};

// What the `history` subcommand prints before its line break: "null" when the
// agent's kind has no history reader, else the pretty list.
std::string history_text(const std::optional<std::vector<ChatMessage>>& history);

}  // namespace model
