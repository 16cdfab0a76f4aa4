/*
 * Condenses a tool call into one line for history turns. tool_call_summary parses a string input
 * as JSON when it can and sends structured values to structured_summary, which takes its detail
 * from the first key in kDetailKeys that has one. Strings that are not JSON go to raw_summary,
 * which looks for a quoted `cmd:"` command and then for "tools." names. push_tool_calls runs each
 * element of a call array through it and appends the results as Tool turns.
 */
#include "readers/tool_call_summary.h"

#include <locale.h>
#include <wctype.h>

#include <optional>
#include <vector>

#include "common/json/reader.h"
#include "model/time.h"
#include "readers/content_text.h"
#include "readers/json_lines.h"
#include "readers/push_message.h"

namespace readers {

namespace {

using pv::json::Value;

constexpr std::string_view kSeparator = " \u00b7 ";  // " · "
constexpr std::string_view kCmdMarker = "cmd:\"";
constexpr std::string_view kToolsMarker = "tools.";
// Order matters: the first key present with a usable value wins, so "description" beats "command".
constexpr std::string_view kDetailKeys[] = {"description", "command", "cmd",   "file_path", "path",
                                            "pattern",     "url",     "query", "prompt"};

// The command quoted after the first `cmd:"` marker, or nothing without one.
std::optional<std::string> quoted_command(std::string_view raw) {
    const std::size_t at = raw.find(kCmdMarker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string cmd;
    for (std::size_t i = at + kCmdMarker.size(); i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') break;
        if (c != '\\') {
            cmd += c;
            continue;
        }
        if (++i == raw.size()) break;  // a lone backslash at the end
        // "\n" becomes a blank and any other escaped character is kept, so an escaped quote does
        // not end the command: cmd:"npm \"x\"" gives npm "x".
        cmd += raw[i] == 'n' ? ' ' : raw[i];
    }
    return cmd;
}

// Unicode letters and digits, by the C library's UTF-8 tables.
bool is_alnum(char32_t c) {
    // The ASCII fast path avoids touching the locale for the common case.
    if (c < 0x80) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    // The locale is created once; where C.UTF-8 is unavailable, no character above ASCII counts as
    // a letter or digit.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return utf8 != static_cast<locale_t>(nullptr) && iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

// The code point at `pos` of well-formed UTF-8 and its length; a stray byte
// is reported as itself with length 1.
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t pos) {
    const auto b = static_cast<unsigned char>(s[pos]);
    // The lead byte sets the length: 0xF0 and up gives 4, 0xE0 gives 3, 0xC0 gives 2, and
    // continuation bytes 0x80 to 0xBF give 1.
    std::size_t size = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the text is reported as a stray byte.
    if (pos + size > s.size()) size = 1;
    if (size == 1) return {b, 1};
    // The mask keeps the lead byte's payload bits: for "é" (C3 A9), 0xC3 & 0x1F = 3, and (3 << 6)
    // | 0x29 = 0xE9.
    char32_t c = b & (0x7Fu >> size);
    for (std::size_t i = 1; i < size; ++i) c = (c << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3Fu);
    return {c, size};
}

// The leading run of letters, digits and underscores of `s`.
std::string_view name_run(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto [c, size] = code_point_at(s, pos);
        if (c != '_' && !is_alnum(c)) break;
        pos += size;
    }
    return s.substr(0, pos);
}

// The tool names after "tools." in a raw input, or "" when there is none.
std::string tool_names(std::string_view raw) {
    std::string joined;
    std::size_t at = raw.find(kToolsMarker);
    while (at != std::string_view::npos) {
        const std::size_t start = at + kToolsMarker.size();
        const std::string_view run = name_run(raw.substr(start));
        // An empty run, such as "tools." followed by punctuation, is skipped.
        if (!run.empty() && run != "write_stdin") {
            if (!joined.empty()) joined += ", ";
            joined += run;
        }
        at = raw.find(kToolsMarker, start);
    }
    // Underscores are replaced only after joining: "tools.read_file and tools.exec" gives "read
    // file, exec".
    for (char& c : joined) {
        if (c == '_') c = ' ';
    }
    return joined;
}

std::string raw_summary(std::string_view name, std::string_view raw) {
    // A quoted command takes precedence over tool names, and the tool name itself is the last
    // resort.
    if (auto cmd = quoted_command(raw))
        return "Run" + std::string(kSeparator) + model::clip_chars(*cmd, kDetailChars);
    std::string names = tool_names(raw);
    return names.empty() ? std::string(name) : names;
}

// The detail of a structured input, or nothing when no key gives one.
std::optional<std::string> detail_of(const Value& input) {
    for (std::string_view key : kDetailKeys) {
        const Value* v = readers::member(input, key);
        // A key whose value is neither a text nor an array, such as a number or an object, is
        // passed over for the next key.
        if (v == nullptr) continue;
        if (v->is_string()) return v->as_string();
        if (v->is_array()) {
            std::string joined;
            bool first = true;
            for (const Value& item : v->items()) {
                // Non-text items of an array are skipped without leaving a gap.
                if (!item.is_string()) continue;
                if (!first) joined += ' ';
                joined += item.as_string();
                first = false;
            }
            return joined;
        }
    }
    return std::nullopt;
}

std::string structured_summary(std::string_view name, const Value& input) {
    const auto detail = detail_of(input);
    if (!detail) return std::string(name);
    return std::string(name) + std::string(kSeparator) +
           model::clip_chars(readers::first_line(*detail), kDetailChars);
}

}  // namespace

std::string tool_call_summary(std::string_view name, const pv::json::Value& input) {
    if (!input.is_string()) return structured_summary(name, input);
    // A string holding JSON, such as "{\"command\":\"ls\"}", is summed up as if it were structured
    // input.
    auto parsed = pv::json::parse(input.as_string());
    if (parsed.ok()) return structured_summary(name, *parsed);
    return raw_summary(name, input.as_string());
}

void push_tool_calls(std::vector<model::ChatMessage>& list, const pv::json::Value* calls,
                     const std::optional<std::string>& at) {
    // kNull stands in for absent args, so a call without args still produces a turn.
    static const pv::json::Value kNull;
    if (calls == nullptr || !calls->is_array()) return;
    for (const pv::json::Value& call : calls->items()) {
        const auto name = readers::text_member(call, "name");
        const pv::json::Value* args = readers::member(call, "args");
        // Every call of the array gets the same `at` timestamp.
        push_message(list, model::Role::Tool,
                     tool_call_summary(name ? *name : "tool", args != nullptr ? *args : kNull), at);
    }
}

}  // namespace readers
