/*
 * Validates card texts: check_text trims with trim_white_space, bounds the trimmed length with
 * count_chars and rejects control characters with has_control_chars, then returns the trimmed
 * copy. check_required_text adds an empty check. check_optional, behind check_details and
 * check_why, applies each field's FieldRule label and limit and turns an absent or blank text into
 * none.
 */
#include "cards/text_checks.h"

#include <fmt/format.h>

#include "cards/limits.h"
#include "common/utf8.h"

namespace cards {
namespace {

using Decoded = pv::Utf8Char;

Decoded decode_at(std::string_view text, std::size_t pos) { return pv::decode_utf8_at(text, pos); }
using pv::is_white_space;

constexpr bool is_control(char32_t c) {
    // Tab and line feed pass but carriage return does not, so "a\r\nb" fails on U+000D.
    return (c <= 0x1F && c != 0x09 && c != 0x0A) || (c >= 0x7F && c <= 0x9F);
}

pv::Result<std::optional<std::string>> check_optional(const FieldRule& rule,
                                                      const std::optional<std::string>& text) {
    if (!text) return std::optional<std::string>{};
    std::string checked = PV_TRY(check_text(rule.label, *text, rule.limit));
    // A present but all-blank text, such as "   ", becomes absent rather than an error.
    if (checked.empty()) return std::optional<std::string>{};
    return std::optional<std::string>(std::move(checked));
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const Decoded ch = decode_at(text, start);
        if (!is_white_space(ch.code)) break;
        start += ch.size;
    }
    // end starts at start and only moves past non-white characters. So "  ab \t" gives start 2,
    // end 4 and "ab", and an all-blank text gives an empty view.
    std::size_t end = start;
    for (std::size_t pos = start; pos < text.size();) {
        const Decoded ch = decode_at(text, pos);
        pos += ch.size;
        if (!is_white_space(ch.code)) end = pos;
    }
    return text.substr(start, end - start);
}

std::size_t count_chars(std::string_view text) {
    std::size_t count = 0;
    // Each decoded sequence counts once: "é" is two bytes and one character.
    for (std::size_t pos = 0; pos < text.size(); ++count) pos += decode_at(text, pos).size;
    return count;
}

bool has_control_chars(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded ch = decode_at(text, pos);
        if (is_control(ch.code)) return true;
        pos += ch.size;
    }
    return false;
}

pv::Result<std::string> check_text(std::string_view label, std::string_view text, std::size_t limit) {
    const std::string_view trimmed = trim_white_space(text);
    // The limit applies to the trimmed text, so outer white space never counts toward it.
    if (count_chars(trimmed) > limit) {
        return pv::Error(fmt::format("{} is too long (at most {} characters)", label, limit));
    }
    if (has_control_chars(trimmed)) return pv::Error(fmt::format("{} has control characters", label));
    return std::string(trimmed);
}

pv::Result<std::string> check_required_text(std::string_view label, std::string_view text,
                                            std::size_t limit) {
    std::string checked = PV_TRY(check_text(label, text, limit));
    if (checked.empty()) return pv::Error(fmt::format("{} is empty", label));
    return checked;
}

pv::Result<std::optional<std::string>> check_details(const std::optional<std::string>& text) {
    return check_optional(limits::kAskDetails, text);
}

pv::Result<std::optional<std::string>> check_why(const std::optional<std::string>& text) {
    return check_optional(limits::kHandOffWhy, text);
}

std::optional<std::string> non_blank(const std::optional<std::string>& text) {
    // Only the blank test trims; the returned text keeps its outer white space.
    if (!text || trim_white_space(*text).empty()) return std::nullopt;
    return text;
}

}  // namespace cards
