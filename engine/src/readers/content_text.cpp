/*
 * Turns message content into plain text and cuts a text to its first line for the session-log
 * readers.
 */
#include "readers/content_text.h"

#include "readers/json_lines.h"

namespace readers {

std::optional<std::string> content_text(const pv::json::Value& content) {
    if (content.is_string()) return content.as_string();
    if (!content.is_array()) return std::nullopt;
    std::optional<std::string> joined;
    for (const auto& part : content.items()) {
        const pv::json::Value* type = member(part, "type");
        // A part with no type or a non-string type still gives its text; only a string type other
        // than "text" excludes it.
        if (type != nullptr && type->is_string() && type->as_string() != "text") continue;
        const auto text = text_member(part, "text");
        if (!text) continue;
        if (joined) {
            *joined += '\n';
            *joined += *text;
        } else {
            joined.emplace(*text);
        }
    }
    return joined;
}

std::string_view first_line(std::string_view text) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) return text;
    std::string_view line = text.substr(0, lf);
    // For example "Title\r\nbody" gives "Title".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace readers
