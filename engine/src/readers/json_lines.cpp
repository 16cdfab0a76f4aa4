/*
 * Implements the JSON-lines walk and the member lookups the session readers share. next_json_line
 * moves a JsonLines cursor forward one line at a time. text_member, is_true and member_is all go
 * through member, so a value that is no object, or a repeated key, is handled the same way in
 * every check.
 */
#include "readers/json_lines.h"

#include "common/json/reader.h"

namespace readers {

std::optional<pv::json::Value> next_json_line(JsonLines& lines) {
    const std::string_view text = lines.text;
    while (lines.pos < text.size()) {
        const std::size_t lf = text.find('\n', lines.pos);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(lines.pos, end - lines.pos);
        // The cursor moves past the line before the line is parsed, so a line that fails is never
        // read again. For example, with the text "a\n{}" the first pass cuts "a", sets pos to 2
        // and skips it; the next pass finds no line feed, cuts "{}" and sets pos to 4, the text's
        // size.
        lines.pos = lf == std::string_view::npos ? text.size() : lf + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        auto value = pv::json::parse(line);
        if (value.ok()) return std::move(*value);
    }
    return std::nullopt;
}

const pv::json::Value* member(const pv::json::Value& v, std::string_view key) {
    if (!v.is_object()) return nullptr;
    return v.find_last(key);
}

std::optional<std::string_view> text_member(const pv::json::Value& v, std::string_view key) {
    const pv::json::Value* m = member(v, key);
    if (m == nullptr || !m->is_string()) return std::nullopt;
    return std::string_view(m->as_string());
}

bool is_true(const pv::json::Value& v, std::string_view key) {
    const pv::json::Value* m = member(v, key);
    return m != nullptr && m->is_bool() && m->as_bool();
}

bool member_is(const pv::json::Value& v, std::string_view key, std::string_view word) {
    const auto text = text_member(v, key);
    return text && *text == word;
}

}  // namespace readers
