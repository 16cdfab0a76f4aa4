#include "cards/text_checks.h"

#include <fmt/format.h>

#include "cards/limits.h"

namespace cards {
namespace {

// Stands for a byte that starts no well-formed sequence; no code point has it.
constexpr char32_t kInvalid = 0xFFFF'FFFF;

struct Decoded {
    char32_t code = 0;     // the code point, or kInvalid
    std::size_t size = 1;  // bytes taken, 1-4
};

// Decodes one well-formed UTF-8 sequence at `pos` (pos < text.size()).
// Overlong forms, surrogates, values past U+10FFFF and cut-off sequences are
// not well-formed: their first byte then stands alone.
Decoded decode_at(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {lead, 1};

    std::size_t size = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        code = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        code = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return {kInvalid, 1};
    }
    if (text.size() - pos < size) return {kInvalid, 1};
    for (std::size_t i = 1; i < size; ++i) {
        const unsigned char next = byte(pos + i);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (next < lo || next > hi) return {kInvalid, 1};
        code = (code << 6) | (next & 0x3Fu);
    }
    return {code, size};
}

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

constexpr bool is_control(char32_t c) {
    return (c <= 0x1F && c != 0x09 && c != 0x0A) || (c >= 0x7F && c <= 0x9F);
}

pv::Result<std::optional<std::string>> check_optional(const FieldRule& rule,
                                                      const std::optional<std::string>& text) {
    if (!text) return std::optional<std::string>{};
    std::string checked = PV_TRY(check_text(rule.label, *text, rule.limit));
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
    if (!text || trim_white_space(*text).empty()) return std::nullopt;
    return text;
}

}  // namespace cards
