// The rich-text layout: wrapping, row limits with "…", per-row character
// rectangles, letter spacing, UTF-8 decoding, the per-glyph fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support.h"
#include "ui/text/layout.h"

namespace {

using text::Layout;
using text::Options;
using text::Span;

// Fixture that bakes the two font sizes these tests use, then offers helpers to read a laid-out
// row back as text and to measure one unwrapped line.
class TextLayout : public ::testing::Test {
protected:
    // A size is served by the nearest baked size until it is baked itself, so baking both sizes
    // here keeps every later measurement on the exact font.
    void SetUp() override {
        // Bake the sizes used here before any layout.
        ui.settle([] {
            text::layout_line("x", theme::Face::Regular, 12.5f, {});
            text::layout_line("x", theme::Face::Mono, 11.5f, {});
        });
        // Makes the headless context current again so that layouts run directly in the test body
        // use it.
        ImGui::SetCurrentContext(ui.context());
    }
    // Rebuilds row r from glyphs first to first+count-1. The ellipsis code point becomes its UTF-8
    // form and every other code point is narrowed to one char, so only ASCII rows compare
    // correctly.
    std::string row_text(const Layout& l, std::size_t r) {
        std::string s;
        for (std::size_t i = 0; i < l.rows[r].count; ++i) {
            const char32_t cp = l.glyphs[l.rows[r].first + i].cp;
            if (cp == 0x2026)
                s += "…";
            else
                s += static_cast<char>(cp);
        }
        return s;
    }
    // Width of the text on one unwrapped line at the body size. The wrap tests use it to pick a
    // wrap width just above a phrase.
    float width_of(const std::string& s) {
        return text::layout_line(s, theme::Face::Regular, 12.5f, {}).size.x;
    }
    ui_test::Headless ui;
};

TEST_F(TextLayout, WrapsAtSpacesAndKeepsTrailingSpacesOutOfTheWidth) {
    // One point wider than the longer half, so each half fits on its own row but three words do
    // not.
    const float w = std::max(width_of("alpha beta"), width_of("gamma delta")) + 1;
    Options o;
    o.wrap_width = w;
    const Layout l = text::layout({Span{"alpha beta gamma delta"}}, o);
    ASSERT_EQ(l.rows.size(), 2u);
    // The breaking space stays in row 0's glyphs, while the row width checked below leaves it out.
    EXPECT_EQ(row_text(l, 0), "alpha beta ");
    EXPECT_EQ(row_text(l, 1), "gamma delta");
    EXPECT_FLOAT_EQ(l.rows[0].width, width_of("alpha beta"));
    EXPECT_FALSE(l.truncated);
    // Rows stack with no gap: the first row starts at 0, so the second starts at the first row's
    // height.
    EXPECT_FLOAT_EQ(l.rows[1].top, l.rows[0].height);
}

TEST_F(TextLayout, NewlinesBreakRowsAndEmptyTextHasOneRow) {
    // The two line feeds make an empty middle row, which still gets a line's height.
    const Layout l = text::layout({Span{"a\n\nb"}});
    ASSERT_EQ(l.rows.size(), 3u);
    EXPECT_EQ(l.rows[1].count, 0u);
    EXPECT_GT(l.rows[1].height, 0);
    // Empty text still yields one row, zero wide but a line high.
    const Layout e = text::layout({Span{""}});
    ASSERT_EQ(e.rows.size(), 1u);
    EXPECT_EQ(e.size.x, 0);
    EXPECT_GT(e.size.y, 10);
}

TEST_F(TextLayout, RowLimitEndsTheLastRowWithAnEllipsisThatFits) {
    struct Row {
        const char* name;
        std::string text;
        int max_rows;
        bool break_anywhere;
        std::size_t rows;
        bool truncated;
    };
    // A single word with no spaces, far wider than four rows of 120 points. Without break_anywhere
    // it is still split across the four rows and cut with an ellipsis.
    const std::string long_text(400, 'a');
    const Row rows[] = {
        {"limit-1.1 one row cut anywhere", "The quick brown fox jumps over the lazy dog", 1, true, 1, true},
        {"limit-1.2 four rows of a long word", long_text, 4, false, 4, true},
        {"limit-1.3 fits without a cut", "short", 2, false, 1, false},
        {"limit-1.4 newline past the limit", "one\ntwo", 1, false, 1, true},
    };
    // Every case wraps at 120. When truncated, the last glyph is the ellipsis, the last row is
    // marked elided and stays within the width; 0.01 absorbs float rounding.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Options o;
        o.wrap_width = 120;
        o.max_rows = r.max_rows;
        o.break_anywhere = r.break_anywhere;
        const Layout l = text::layout({Span{r.text}}, o);
        EXPECT_EQ(l.rows.size(), r.rows);
        EXPECT_EQ(l.truncated, r.truncated);
        if (r.truncated) {
            EXPECT_EQ(l.glyphs.back().cp, U'…');
            EXPECT_TRUE(l.rows.back().elided);
            EXPECT_LE(l.rows.back().width, 120.01f);
        }
        EXPECT_LE(l.size.x, 120.01f);
    }
}

TEST_F(TextLayout, CharacterRectanglesTileEachRow) {
    Options o;
    // Only "ab cd" fits, so "ef" moves to the second row.
    o.wrap_width = width_of("ab cd") + 1;
    const Layout l = text::layout({Span{"ab cd ef"}}, o);
    ASSERT_EQ(l.rows.size(), 2u);
    const ImRect a = l.rows[0].char_rect(l.glyphs, 0), b = l.rows[0].char_rect(l.glyphs, 1);
    EXPECT_EQ(a.Min.x, 0);
    // Neighbouring rectangles share an edge: a's right side is b's left side.
    EXPECT_FLOAT_EQ(a.Max.x, b.Min.x);
    const ImRect e = l.rows[1].char_rect(l.glyphs, 0);
    EXPECT_EQ(e.Min.x, 0);
    EXPECT_FLOAT_EQ(e.Min.y, l.rows[1].top);
    EXPECT_FLOAT_EQ(e.GetHeight(), l.rows[1].height);
    // Glyph byte offsets index the source text, so the first glyph of row 1 is "e" at byte 6 of
    // "ab cd ef".
    EXPECT_EQ(l.glyphs[l.rows[1].first].byte, 6u);
}

TEST_F(TextLayout, LetterSpacingAddsAfterEveryCharacter) {
    const Layout plain = text::layout({Span{"abcd"}});
    Span spaced{"abcd"};
    spaced.letter_spacing = 2;
    const Layout wide = text::layout({spaced});
    // Spacing is added after each of the four characters, including the last: 4 × 2 = 8 points.
    EXPECT_NEAR(wide.size.x - plain.size.x, 8, 1e-3);
}

TEST_F(TextLayout, SpansOfSeveralSizesShareARow) {
    Span big{"Big"};
    big.size = 17;
    big.face = theme::Face::Bold;
    // Settling once bakes bold at 17, so the layout measured below uses that exact size.
    ui.settle([&] { text::layout({Span{"small "}, big}); });
    ImGui::SetCurrentContext(ui.context());
    const Layout l = text::layout({Span{"small "}, big});
    ASSERT_EQ(l.rows.size(), 1u);
    // A row is as tall as its tallest span.
    EXPECT_NEAR(l.rows[0].height, theme::font(theme::Face::Bold, 17).row_height(), 1e-3);
    // "small " takes glyphs 0–5, so glyph 6 is the "B" of the second span, whose index is 1.
    EXPECT_EQ(l.glyphs[6].span, 1u);
    EXPECT_EQ(l.full_text(), "small Big");
}

TEST_F(TextLayout, MalformedUtf8BecomesReplacementCharacters) {
    struct Row {
        const char* name;
        std::string bytes;
        std::u32string want;
    };
    const Row rows[] = {
        {"utf8-1.1 ascii and two-byte", "a\xc3\x97", U"a×"},
        {"utf8-1.2 lone continuation", "\x80z", U"\uFFFDz"},
        {"utf8-1.3 cut sequence", "\xe2\x80", U"\uFFFD\uFFFD"},
        {"utf8-1.4 overlong", "\xc0\xaf", U"\uFFFD"},
        {"utf8-1.5 four bytes", "\xf0\x9f\x93\x81", U"\U0001F4C1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::u32string got;
        // next_codepoint advances i past the bytes it used. The cut three-byte sequence gives one
        // replacement per byte, while the overlong pair gives a single one.
        for (std::size_t i = 0; i < r.bytes.size();) got += text::next_codepoint(r.bytes, i);
        EXPECT_EQ(got, r.want);
    }
}

TEST_F(TextLayout, BrandAndMonoFallBackToInterRegularGlyphByGlyph) {
    // U+20B4 is in Inter but not in JetBrains Mono, U+2192 not in Nunito: each
    // family's chain still draws them, from Inter Regular. A character none of
    // the fonts has gets no glyph of its own.
    ui.settle([] { text::layout_line("x", theme::Face::Brand, 16, {}); });
    ImGui::SetCurrentContext(ui.context());
    const theme::FontRef mono = theme::font(theme::Face::Mono, 11.5f);
    const theme::FontRef brand = theme::font(theme::Face::Brand, 16);
    ASSERT_NE(mono.font, nullptr);
    ASSERT_NE(brand.font, nullptr);
    // FindGlyphNoFallback reports only glyphs the merged font holds itself, not its fallback
    // character.
    EXPECT_NE(mono.font->FindGlyphNoFallback(0x20B4), nullptr);
    EXPECT_NE(brand.font->FindGlyphNoFallback(0x2192), nullptr);
    EXPECT_NE(brand.font->FindGlyphNoFallback(0x2026), nullptr);
    EXPECT_EQ(mono.font->FindGlyphNoFallback(0x4E00), nullptr);
    // Mono digits keep JetBrains Mono's fixed advance; Inter's differ.
    EXPECT_FLOAT_EQ(mono.font->GetCharAdvance('1'), mono.font->GetCharAdvance('W'));
    const theme::FontRef inter = theme::font(theme::Face::Regular, 12.5f);
    // The regular face is proportional, so a narrow and a wide letter differ.
    EXPECT_NE(inter.font->GetCharAdvance('i'), inter.font->GetCharAdvance('W'));
}

}  // namespace
