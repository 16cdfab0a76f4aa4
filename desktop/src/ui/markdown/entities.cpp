/*
 * Resolves one character reference. Numeric references are parsed as digits and the code point is
 * encoded as UTF-8; named ones are found by a binary search in a table of HTML5 names; anything
 * unmatched comes back unchanged.
 */
#include "ui/markdown/entities.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "common/utf8.h"

namespace markdown {

namespace {

struct Named {
    std::string_view name;  // with its ";"
    std::string_view text;  // UTF-8
};

// The lower_bound in resolve_entity needs this table sorted by name. Each name includes its ";",
// just as the lookup key does.
constexpr Named kNamed[] = {
#include "markdown_entities.inc"
};

constexpr char32_t kReplacement = 0xFFFD;

// The number of "#65" or "#x41"; none past U+10FFFF or when it is no number.
bool read_number(std::string_view digits, char32_t& out) {
    int base = 10;
    if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
        base = 16;
        digits.remove_prefix(1);
    }
    // At most 7 decimal or 6 hexadecimal digits are read, so v stays within 32 bits: 9999999 and
    // 0xFFFFFF both fit.
    if (digits.empty() || digits.size() > (base == 10 ? 7u : 6u)) return false;
    std::uint32_t v = 0;
    for (const char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return false;
        v = v * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
    }
    out = v;
    return true;
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) { pv::append_utf8(out, cp); }

std::string resolve_entity(std::string_view ref) {
    // Anything shorter than three bytes, or not framed by "&" and ";", is returned as typed.
    if (ref.size() < 3 || ref.front() != '&' || ref.back() != ';') return std::string(ref);
    const std::string_view body = ref.substr(1);
    if (body[0] == '#') {
        char32_t cp = 0;
        // For "&#x41;" the digits passed on are "x41", which gives 0x41.
        if (!read_number(body.substr(1, body.size() - 2), cp)) return std::string(ref);
        std::string out;
        append_utf8(out, cp == 0 ? kReplacement : cp);
        return out;
    }
    const auto it = std::lower_bound(std::begin(kNamed), std::end(kNamed), body,
                                     [](const Named& n, std::string_view key) { return n.name < key; });
    // Only an exact match counts, its ";" included; otherwise the reference comes back as typed.
    if (it == std::end(kNamed) || it->name != body) return std::string(ref);
    return std::string(it->text);
}

}  // namespace markdown
