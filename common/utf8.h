// Turning outside bytes (files other programs wrote) into well-formed UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace pv {

// The bytes as UTF-8 text, every ill-formed sequence replaced by U+FFFD: a
// byte that starts no sequence is one replacement, and so is the longest
// well-formed start of a sequence that is then cut off (the "maximal subpart"
// rule, as most decoders do it). Well-formed text comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

// The same for bytes the caller hands over: well-formed text is given back
// as it is, without a copy.
std::string utf8_lossy(std::string&& bytes);

// Stands for a byte that starts no well-formed sequence; no code point has it.
inline constexpr char32_t kInvalidCodePoint = 0xFFFF'FFFF;

struct Utf8Char {
    char32_t code = 0;     // the code point, or kInvalidCodePoint
    std::size_t size = 1;  // bytes taken, 1-4
};

// Decodes one well-formed UTF-8 sequence at `pos` (pos < text.size()).
// Overlong forms, surrogates, values past U+10FFFF and cut-off sequences are
// not well-formed: their first byte then stands alone.
Utf8Char decode_utf8_at(std::string_view text, std::size_t pos);

// Appends the code point as UTF-8; a surrogate or a value past U+10FFFF is
// written as U+FFFD.
void append_utf8(std::string& out, char32_t cp);

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The text without Unicode White_Space at either end (as Rust's str::trim).
std::string_view trim_white_space(std::string_view text);

}  // namespace pv
