// Small text helpers of the report: trimming white space and finding the
// character boundaries of UTF-8 text.
#pragma once

#include <cstddef>
#include <string_view>

namespace report {

// The text without Unicode white space at either end.
std::string_view trim_white(std::string_view text);

// The first byte of the character that holds byte `pos` (pos itself when it
// starts a character or lies at or past the end).
std::size_t char_start(std::string_view text, std::size_t pos);

// True for a Unicode letter or number.
bool is_letter_or_number(char32_t c);

}  // namespace report
