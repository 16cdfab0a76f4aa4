// One line that says what a tool call did, for the tool turns of a chat
// history and for the `hook` command: the tool's name and the most telling
// piece of its input ("Bash · Run the tests", "Run · npm test").
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "model/history.h"

namespace readers {

// Characters kept of a summary's detail, before "…".
inline constexpr std::size_t kDetailChars = 120;

// The summary of a call of tool `name` with `input`.
//
// A string input is first read as JSON text; when it is JSON the parsed value
// stands for the input. Otherwise it is a raw input: a `cmd:"..."` marker gives
// "Run · " and the quoted command (\n read as a blank, other escapes as the
// character); else the names after each "tools." (letters, digits, "_"; not
// "write_stdin") joined by ", " with blanks for underscores; else the name.
//
// For a structured input the first of "description", "command", "cmd",
// "file_path", "path", "pattern", "url", "query", "prompt" whose value is a
// text (or an array, its texts joined by blanks) gives the detail; its first
// line clipped to 120 characters follows the name and " · ". Without one the
// summary is the name alone.
std::string tool_call_summary(std::string_view name, const pv::json::Value& input);

// Appends one tool turn per element of an array of calls ({"name", "args"}),
// each summed up by tool_call_summary ("tool" when it has no name); anything
// but an array appends nothing.
void push_tool_calls(std::vector<model::ChatMessage>& list, const pv::json::Value* calls,
                     const std::optional<std::string>& at);

}  // namespace readers
