// Rich text for the toolkit, which draws only plain single-style text: spans
// in several faces, sizes and colours laid out together, with letter spacing,
// wrapping at spaces (or anywhere), a row limit that ends the last row with
// "…", and the rectangle of every character, row by row. Italic spans are
// drawn slanted; underline and strike-through are lines; a span can have a
// background (a fill 1 point around its glyphs), and rows can have one fixed
// height.
//
// A layout is plain data: it can be measured, kept, painted later, or read by
// tests and the accessibility output.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/text/span.h"
#include "ui/theme/color.h"
#include "ui/theme/face.h"
#include "ui/theme/fonts.h"

namespace text {

// One laid-out character.
struct Glyph {
    char32_t cp = 0;         // the code point
    std::uint32_t byte = 0;  // offset of its first byte in the joined text of all spans
    std::uint32_t span = 0;  // index of its span (the ellipsis takes the last kept span's)
    float x = 0;             // left edge in points, from the layout's left
    float advance = 0;       // width it takes, letter spacing included
    theme::FontRef font;     // font it is drawn with
};

// One row of the layout.
struct Row {
    float top = 0;          // points from the layout's top
    float height = 0;       // row height: the largest font's ascent minus descent
    float ascent = 0;       // baseline, from the row's top
    float width = 0;        // from the left edge to the last non-space character's end
    std::size_t first = 0;  // index of its first glyph
    std::size_t count = 0;  // number of its glyphs
    bool elided = false;    // ends with the "…" of a row limit

    // The rectangle of glyph i of the row, relative to the layout's top-left.
    ImRect char_rect(const std::vector<Glyph>& glyphs, std::size_t i) const;
};

struct Layout {
    std::vector<Span> spans;    // the spans as given
    std::vector<Glyph> glyphs;  // every drawn character, row by row
    std::vector<Row> rows;      // at least one row, also for an empty text
    ImVec2 size{0, 0};          // width of the widest row, height of all rows
    bool truncated = false;     // the row limit cut the text

    // The joined text of the spans (what a cut label shows as its tooltip).
    std::string full_text() const;
};

// Lays spans out with the active font bank.
Layout layout(std::vector<Span> spans, const Options& options = {});

// A single span laid out on one row (no wrapping).
Layout layout_line(std::string_view text, theme::Face face, float size, theme::Rgba color);

// Paints a layout with its top-left corner at origin.
void paint(ImDrawList* list, ImVec2 origin, const Layout& layout);

// Decodes one UTF-8 character at s[i] and advances i; a malformed byte gives U+FFFD.
char32_t next_codepoint(std::string_view s, std::size_t& i);

}  // namespace text
