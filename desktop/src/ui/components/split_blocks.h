// A message text cut into display blocks: paragraphs, headings, bulleted
// or numbered items and fenced code. One pass over the lines; nothing in the
// text is an error (an unclosed fence still gives a code block).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace components {

struct Block {
    enum class Kind { Paragraph, Heading, Item, Code };
    Kind kind = Kind::Paragraph;
    std::string marker;  // Item only: "•" or the number and its full stop
    std::string text;    // the lines joined by "\n" (Paragraph, Code) or the line's rest

    bool operator==(const Block&) const = default;
};

std::vector<Block> split_blocks(std::string_view text);

// Whether the code point is numeric: decimal digits of every script, and the
// common letter and other numbers (superscripts, fractions, Roman numerals,
// circled numbers).
bool is_numeric(char32_t c);

}  // namespace components
