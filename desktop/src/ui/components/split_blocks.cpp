/*
 * Splits a message into display blocks by scanning it line by line. A line whose trimmed text
 * starts with three backticks switches code mode on or off. Blank lines end a paragraph. Lines
 * starting with '#', a bullet, or a number followed by ". " become headings or items. Other lines
 * gather in a pending paragraph, and every block-starting line flushes it first, so the blocks
 * keep the order of the text. is_numeric decides which leading markers count as numbers.
 */
#include "ui/components/split_blocks.h"

#include <algorithm>
#include <array>

#include "common/utf8.h"

namespace components {

namespace {

// The zero of each run of ten decimal digits (general category Nd).
constexpr std::array<char32_t, 66> kDigitZeros = {
    0x0030,  0x0660,  0x06F0,  0x07C0,  0x0966,  0x09E6,  0x0A66,  0x0AE6,  0x0B66,  0x0BE6,  0x0C66,
    0x0CE6,  0x0D66,  0x0DE6,  0x0E50,  0x0ED0,  0x0F20,  0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,
    0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,
    0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0,
    0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x16A60,
    0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0,
};

// Both ends are inclusive.
struct Range {
    char32_t first, last;
};

// Letter and other numbers (Nl, No) people type: superscripts, fractions,
// Roman numerals, circled and parenthesised numbers, CJK numerals.
constexpr std::array<Range, 12> kOtherNumbers = {{
    {0x00B2, 0x00B3},
    {0x00B9, 0x00B9},
    {0x00BC, 0x00BE},
    {0x2070, 0x2070},
    {0x2074, 0x2079},
    {0x2080, 0x2089},
    {0x2150, 0x2182},
    {0x2185, 0x2189},
    {0x2460, 0x249B},
    {0x24EA, 0x24FF},
    {0x2776, 0x2793},
    {0x3007, 0x3007},
}};

bool starts_with(std::string_view text, std::string_view prefix) {
    // substr clamps at the end of the text, so a text shorter than the prefix compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

bool all_numeric(std::string_view text) {
    // An empty number is rejected, so a line that starts with ". " stays a paragraph.
    if (text.empty()) return false;
    for (std::size_t pos = 0; pos < text.size();) {
        pv::Utf8Char ch = pv::decode_utf8_at(text, pos);
        // Invalid UTF-8 counts as not numeric.
        if (ch.code == pv::kInvalidCodePoint || !is_numeric(ch.code)) return false;
        pos += ch.size;
    }
    return true;
}

// Puts line feeds only between lines, with none at the end; an empty list gives an empty string.
std::string join_lines(const std::vector<std::string_view>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

bool is_numeric(char32_t c) {
    // Each zero starts a run of ten, so c matches when zero <= c <= zero + 9.
    for (char32_t zero : kDigitZeros)
        if (c >= zero && c < zero + 10) return true;
    for (Range r : kOtherNumbers)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

std::vector<Block> split_blocks(std::string_view text) {
    std::vector<Block> blocks;
    if (text.empty()) return blocks;
    std::vector<std::string_view> paragraph;
    std::vector<std::string_view> code;
    bool in_code = false;
    // Does nothing when no lines are pending, so repeated blank lines add no empty paragraphs.
    auto flush = [&] {
        if (paragraph.empty()) return;
        blocks.push_back({Block::Kind::Paragraph, {}, join_lines(paragraph)});
        paragraph.clear();
    };
    // The lines between line feeds; a line feed at the very end closes the
    // last line and starts no empty one.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // When the last line has no line feed, start becomes size + 1 and the loop ends. A
        // trailing line feed leaves start equal to size, so no empty line follows.
        start = end + 1;
        // Only the trimmed text is tested. Code and paragraph lines keep their untrimmed form, so
        // indentation survives.
        std::string_view t = pv::trim_white_space(line);
        if (in_code) {
            // Any line whose trimmed text starts with three backticks closes the fence. The rest
            // of that line is dropped, as is the text after an opening fence.
            if (starts_with(t, "```")) {
                blocks.push_back({Block::Kind::Code, {}, join_lines(code)});
                code.clear();
                in_code = false;
            } else {
                code.push_back(line);
            }
        } else if (starts_with(t, "```")) {
            flush();
            in_code = true;
        } else if (t.empty()) {
            flush();
        } else if (t.front() == '#') {
            flush();
            // Example: "## Title" gives 2 hashes and the heading "Title". A line of only hashes
            // gets npos, which min turns into t.size(), giving an empty heading.
            std::size_t hashes = std::min(t.find_first_not_of('#'), t.size());
            blocks.push_back({Block::Kind::Heading, {}, std::string(pv::trim_white_space(t.substr(hashes)))});
        } else if (starts_with(t, "- ") || starts_with(t, "* ")) {
            flush();
            // Drops exactly the two marker bytes; the rest is not trimmed again.
            blocks.push_back({Block::Kind::Item, "•", std::string(t.substr(2))});
        } else if (starts_with(t, "• ")) {
            flush();
            // The bullet is several bytes in UTF-8, so the prefix's byte length is skipped, not 2.
            blocks.push_back({Block::Kind::Item, "•", std::string(t.substr(std::string_view("• ").size()))});
        } else if (std::size_t dot = t.find(". ");
                   dot != std::string_view::npos && all_numeric(t.substr(0, dot))) {
            flush();
            blocks.push_back(
                {Block::Kind::Item, std::string(t.substr(0, dot)) + ".", std::string(t.substr(dot + 2))});
        } else {
            paragraph.push_back(line);
        }
    }
    // An unclosed fence still yields its lines as a code block. The paragraph was flushed when the
    // fence opened, so the order holds.
    if (in_code) blocks.push_back({Block::Kind::Code, {}, join_lines(code)});
    flush();
    return blocks;
}

}  // namespace components
