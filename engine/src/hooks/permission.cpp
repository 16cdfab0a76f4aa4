/*
 * Builds what a permission request for an ordinary tool shows. permission_ask takes one of two
 * paths: a text `command` in the tool input is summarised by command_summary, and any other input
 * goes through the shared tool-call summary and is shown as pretty JSON with sorted keys. Both
 * details pass through cap_detail, and always_label supplies the optional choice.
 */
#include "hooks/permission.h"

#include <algorithm>

#include "common/json/writer.h"
#include "model/time.h"
#include "readers/json_lines.h"
#include "readers/tool_call_summary.h"

namespace hooks {

namespace {

using pv::json::Value;

constexpr std::string_view kToolSeparator = " \u00b7 ";  // " · "

// True for any byte that is not a UTF-8 continuation byte (10xxxxxx), so counting these bytes
// counts characters.
bool starts_char(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

std::string cap_detail(std::string_view text) {
    std::size_t chars = 0;
    std::size_t cut = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!starts_char(text[i])) continue;
        // cut becomes the byte offset where 0-based character number kDetailChars begins, just
        // past the first 20,000 characters; the loop keeps counting so the total is known, and
        // 20,005 characters give 5 more.
        if (chars == kDetailChars) cut = i;
        ++chars;
    }
    if (chars <= kDetailChars) return std::string(text);
    return std::string(text.substr(0, cut)) + "\n\u2026 " + std::to_string(chars - kDetailChars) +
           " more characters not shown. Check the terminal before allowing.";
}

std::string command_summary(std::string_view command) {
    const std::string_view trimmed = model::trim_white_space(command);
    std::string_view first = trimmed.substr(0, trimmed.find('\n'));
    // The carriage return is dropped only when a line feed follows it, so "ls\r\necho hi" gives
    // "ls".
    if (first.size() < trimmed.size() && first.ends_with('\r')) first.remove_suffix(1);
    // "ls\r\necho hi" holds one line feed, so 2 lines and "ls (+1 more line)"; a command that is
    // all blank gives 0 lines and no suffix.
    const std::size_t lines =
        trimmed.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(trimmed.begin(), trimmed.end(), '\n'));
    const std::size_t more = lines == 0 ? 0 : lines - 1;
    std::string summary = model::clip_chars(first, kCommandLineChars);
    if (more == 1) return summary + " (+1 more line)";
    if (more > 1) return summary + " (+" + std::to_string(more) + " more lines)";
    return summary;
}

std::optional<std::string> always_label(const Value* suggestions) {
    if (suggestions == nullptr || !suggestions->is_array() || suggestions->items().empty())
        return std::nullopt;
    const Value& first = suggestions->items().front();
    // Only the first suggestion decides; a type that is missing or unknown falls through to "Don't
    // ask again".
    const auto type = readers::text_member(first, "type");
    if (type == "setMode") return "Allow all edits this session";
    if (type == "addDirectories") return "Always allow this folder";
    if (type == "addRules") {
        const Value* rules = readers::member(first, "rules");
        if (rules != nullptr && rules->is_array() && !rules->items().empty()) {
            if (const auto rule = readers::text_member(rules->items().front(), "ruleContent"))
                return "Always allow " + model::clip_chars(*rule, kRuleChars);
        }
        return "Always allow this";
    }
    return "Don't ask again";
}

PermissionAsk permission_ask(const Value* tool_name, const Value* tool_input, const Value* suggestions) {
    const std::string name =
        tool_name != nullptr && tool_name->is_string() ? tool_name->as_string() : std::string(kUnnamedTool);
    PermissionAsk ask;
    std::string summary;
    const auto command = tool_input != nullptr ? readers::text_member(*tool_input, "command") : std::nullopt;
    if (command) {
        ask.detail = cap_detail(*command);
        summary = name + std::string(kToolSeparator) + command_summary(*command);
    } else {
        // A default Value stands in for a missing input so that tool_call_summary gets a
        // reference; the is_null test then leaves detail unset.
        static const Value kNull;
        const Value& input = tool_input != nullptr ? *tool_input : kNull;
        if (!input.is_null()) ask.detail = cap_detail(pv::json::pretty(pv::json::to_sorted(input)));
        summary = readers::tool_call_summary(name, input);
    }
    ask.question = "Permission to run " + summary;
    // Only the label is filled; the first member of Choices stays empty.
    if (auto label = always_label(suggestions)) ask.choices = model::Choices{{}, std::move(*label)};
    return ask;
}

}  // namespace hooks
