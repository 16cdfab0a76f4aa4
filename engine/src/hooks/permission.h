// What a permission request of Claude Code for an ordinary tool (not a plan
// and not a question) asks: the question line, the detail shown beside it, and
// the "always" option that the agent's first permission suggestion offers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/value.h"
#include "model/choices.h"

namespace hooks {

inline constexpr std::size_t kDetailChars = 20'000;    // characters of a detail shown whole
inline constexpr std::size_t kCommandLineChars = 200;  // characters of a command's first line
inline constexpr std::size_t kRuleChars = 60;          // characters of a rule in its "always" label
inline constexpr std::string_view kUnnamedTool = "a tool";

// A detail of at most 20,000 characters as it is; a longer one cut to its
// first 20,000 characters and followed by a line feed and
// "… {N} more characters not shown. Check the terminal before allowing."
// Nothing is trimmed.
std::string cap_detail(std::string_view text);

// The summary of a shell command: its first line (after trimming the whole
// command; one carriage return before the line feed dropped) clipped to 200
// characters, with " (+1 more line)" or " (+{N} more lines)" for what follows.
std::string command_summary(std::string_view command);

// The label that the first permission suggestion offers ("Always allow this
// folder", ...), or none when `suggestions` is missing, no array or empty.
std::optional<std::string> always_label(const pv::json::Value* suggestions);

struct PermissionAsk {
    std::string question;                   // "Permission to run {}" with the tool summary
    std::optional<std::string> detail;      // the command, or the tool input as pretty JSON, capped
    std::optional<model::Choices> choices;  // only the always label, when there is one
};

// The permission question for tool `tool_name` (a text, else "a tool") called
// with `tool_input`. A text `command` in the input makes it a shell command:
// its summary and the command itself as the detail; otherwise the tool-call
// summary and the input written as pretty JSON with sorted keys (no detail for
// a missing or null input). Any argument may be null (missing).
PermissionAsk permission_ask(const pv::json::Value* tool_name, const pv::json::Value* tool_input,
                             const pv::json::Value* suggestions);

}  // namespace hooks
