/*
 * Holds the report's UTF-8 helpers. char_start walks back over at most three continuation bytes,
 * and trim_white uses it to trim white space from the end one decoded character at a time.
 * is_letter_or_number asks ICU for Unicode properties.
 */
#include "report/text.h"

#include <unicode/uchar.h>

#include "common/utf8.h"

namespace report {

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::size_t char_start(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return pos;
    std::size_t p = pos;
    while (p > 0 && pos - p < 3 && continuation(text[p])) --p;
    return continuation(text[p]) ? pos : p;
}

std::string_view trim_white(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const pv::Utf8Char c = pv::decode_utf8_at(text, begin);
        if (c.code == pv::kInvalidCodePoint || !pv::is_white_space(c.code)) break;
        begin += c.size;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = char_start(text, end - 1);
        const pv::Utf8Char c = pv::decode_utf8_at(text, start);
        // Trimming from the end stops at any byte that does not decode to a character ending
        // exactly at end, so a malformed tail is kept.
        if (c.code == pv::kInvalidCodePoint || start + c.size != end || !pv::is_white_space(c.code)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_letter_or_number(char32_t c) {
    if (c == pv::kInvalidCodePoint || c > 0x10FFFF) return false;
    const auto cp = static_cast<UChar32>(c);
    // Letters are matched by the Alphabetic property; numbers by the general categories Nd, Nl and
    // No.
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
    const int8_t t = u_charType(cp);
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

}  // namespace report
