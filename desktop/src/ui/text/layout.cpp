/*
 * Turns styled spans into positioned glyphs and rows, then paints them through the toolkit's draw
 * list. layout runs a Builder pass that decodes each span's UTF-8, places glyphs left to right,
 * and closes rows at line feeds or when wrapping. limit_rows then cuts and elides the rows, and
 * the size is taken from what remains. Glyph byte offsets count from the start of the joined span
 * text. paint reads only the finished Layout.
 */
#include "ui/text/layout.h"

#include <algorithm>
#include <cmath>

namespace text {

namespace {

constexpr char32_t kEllipsis = 0x2026;
constexpr char32_t kReplacement = 0xFFFD;
constexpr float kItalicSlant = 0.2f;  // x shift per unit of height above the baseline

// What the atlas can draw: the toolkit keeps 16-bit code points.
ImWchar drawable(char32_t cp) {
    // Code points above U+FFFF are measured and drawn as U+FFFD, so an emoji takes the replacement
    // mark's width.
    return cp > 0xFFFF ? static_cast<ImWchar>(kReplacement) : static_cast<ImWchar>(cp);
}

float advance_of(const theme::FontRef& f, char32_t cp) {
    if (f.font == nullptr) return 0;
    // A tab is four spaces wide and is never looked up in the font.
    if (cp == '\t') return f.font->GetCharAdvance(' ') * 4 * f.scale;
    return f.font->GetCharAdvance(drawable(cp)) * f.scale;
}

bool is_space(char32_t cp) { return cp == ' ' || cp == '\t'; }

// A fixed row height keeps the text's own height centred in the row.
void fix_height(Row& r, const Options& opt) {
    if (opt.row_height <= 0) return;
    // Example: row_height 20 and text 14 high make ascent grow by 3, leaving 3 points above and 3
    // below.
    r.ascent += (opt.row_height - r.height) / 2;
    r.height = opt.row_height;
}

// Single-use pass that fills out_. row_first_ is the open row's first glyph, last_break_ the glyph
// after its latest space, pen_ the x of the next glyph and top_ the y of the next row.
class Builder {
public:
    Builder(Layout& out, const Options& opt) : out_(out), opt_(opt) {}

    void run() {
        // Sum of the earlier spans' lengths, so glyph byte offsets index the joined text.
        std::uint32_t byte_base = 0;
        for (std::size_t si = 0; si < out_.spans.size(); ++si) {
            const Span& s = out_.spans[si];
            const theme::FontRef font = theme::font(s.face, s.size);
            last_font_ = font;
            std::size_t i = 0;
            while (i < s.text.size()) {
                const std::size_t at = i;
                const char32_t cp = next_codepoint(s.text, i);
                // A line feed closes the row without making a glyph, so it has no rectangle.
                if (cp == '\n') {
                    end_row(font);
                    continue;
                }
                // Carriage returns are dropped, so \r\n breaks the row once.
                if (cp == '\r') continue;
                Glyph g;
                g.cp = cp;
                g.byte = byte_base + static_cast<std::uint32_t>(at);
                g.span = static_cast<std::uint32_t>(si);
                g.advance = advance_of(font, cp) + s.letter_spacing;
                g.font = font;
                place(g);
            }
            byte_base += static_cast<std::uint32_t>(s.text.size());
        }
        // Always closes the last row, so empty input still gives one row and a trailing line feed
        // gives an empty last row.
        end_row(last_font_);
    }

private:
    // Adds a glyph to the current row, wrapping first when it would overflow.
    void place(Glyph g) {
        const std::size_t row_len = out_.glyphs.size() - row_first_;
        // Spaces never cause a wrap, so they can hang past the wrap width, and a row's first glyph
        // never wraps. The 0.01 tolerance keeps rounding from wrapping text that just fits.
        if (!is_space(g.cp) && row_len > 0 && pen_ + g.advance > opt_.wrap_width + 0.01f) {
            // last_break_ above row_first_ means the row has a space; below the end means a word
            // follows that space.
            if (!opt_.break_anywhere && last_break_ > row_first_ && last_break_ < out_.glyphs.size()) {
                // Carry the word after the last space over to a new row.
                std::vector<Glyph> carried(out_.glyphs.begin() + static_cast<std::ptrdiff_t>(last_break_),
                                           out_.glyphs.end());
                out_.glyphs.resize(last_break_);
                end_row(g.font);
                for (Glyph& c : carried) append(c);
                // After this, last_break_ equals row_first_, so the rest of an over-long word
                // breaks between characters.
                if (pen_ + g.advance > opt_.wrap_width + 0.01f) end_row(g.font);  // a word wider than a row
            } else {
                end_row(g.font);
            }
        }
        append(g);
        // Pointing past the space makes the following word the part carried on a wrap.
        if (is_space(g.cp)) last_break_ = out_.glyphs.size();
    }

    void append(Glyph g) {
        g.x = pen_;
        pen_ += g.advance;
        out_.glyphs.push_back(g);
    }

    void end_row(const theme::FontRef& fallback) {
        Row r;
        r.first = row_first_;
        r.count = out_.glyphs.size() - row_first_;
        measure(r, fallback);
        r.top = top_;
        top_ += r.height;
        out_.rows.push_back(r);
        row_first_ = out_.glyphs.size();
        last_break_ = row_first_;
        pen_ = 0;
    }

    void measure(Row& r, const theme::FontRef& fallback) {
        r.height = 0;
        r.ascent = 0;
        r.width = 0;
        for (std::size_t i = r.first; i < r.first + r.count; ++i) {
            const Glyph& g = out_.glyphs[i];
            r.height = std::max(r.height, g.font.row_height());
            r.ascent = std::max(r.ascent, g.font.ascent());
            // x grows along a row, so the last non-space glyph's end wins and trailing spaces add
            // nothing to the width.
            if (!is_space(g.cp)) r.width = g.x + g.advance;
        }
        if (r.count == 0) {
            r.height = fallback.row_height();
            r.ascent = fallback.ascent();
        }
        fix_height(r, opt_);
    }

    Layout& out_;
    const Options& opt_;
    std::size_t row_first_ = 0;
    std::size_t last_break_ = 0;
    float pen_ = 0;
    float top_ = 0;
    theme::FontRef last_font_ = theme::font(theme::Face::Regular, 12.5f);
};

// Cuts the layout to max_rows; the last kept row ends with "…" that fits the
// wrap width.
void limit_rows(Layout& out, const Options& opt) {
    if (opt.max_rows <= 0 || out.rows.size() <= static_cast<std::size_t>(opt.max_rows)) return;
    out.truncated = true;
    out.rows.resize(static_cast<std::size_t>(opt.max_rows));
    Row& last = out.rows.back();
    // Rows hold their glyphs in order, so the glyphs of the cut rows are exactly the tail.
    out.glyphs.resize(last.first + last.count);
    if (!opt.elide) return;
    // The ellipsis copies the style of the row's last glyph. For an empty row it copies the glyph
    // before the row, and a default glyph when nothing comes before.
    const Glyph model =
        last.count > 0 ? out.glyphs.back() : (last.first > 0 ? out.glyphs[last.first - 1] : Glyph{});
    const Span& span = out.spans[std::min<std::size_t>(model.span, out.spans.size() - 1)];
    const theme::FontRef font = model.font.font != nullptr ? model.font : theme::font(span.face, span.size);
    Glyph dots;
    dots.cp = kEllipsis;
    dots.span = model.span;
    dots.byte = model.byte;
    dots.font = font;
    dots.advance = advance_of(font, kEllipsis) + span.letter_spacing;
    auto end_x = [&] {
        return out.glyphs.size() > last.first ? out.glyphs.back().x + out.glyphs.back().advance : 0.0f;
    };
    // Glyphs are popped until the ellipsis fits and the row no longer ends in a space. Example:
    // with wrap 100, a row ending at 96 and an ellipsis 8 wide, popping goes on until the end is
    // at most 92.
    while (out.glyphs.size() > last.first &&
           (end_x() + dots.advance > opt.wrap_width + 0.01f || is_space(out.glyphs.back().cp))) {
        out.glyphs.pop_back();
    }
    dots.x = end_x();
    out.glyphs.push_back(dots);
    last.count = out.glyphs.size() - last.first;
    last.elided = true;
    // Width grows to take in the ellipsis, and so do height and ascent unless rows have a fixed
    // height.
    last.width = dots.x + dots.advance;
    if (opt.row_height <= 0) {
        last.height = std::max(last.height, font.row_height());
        last.ascent = std::max(last.ascent, font.ascent());
    }
}

// Each run of glyphs of a span with a background, on one row: one
// rectangle grown by 1 point, from the font's ascent to its descent.
void paint_backgrounds(ImDrawList* list, float left, float baseline, const Layout& lay, const Row& row) {
    // k steps through the row in runs of glyphs from one span. Each run gets one rectangle, from
    // its first glyph's left edge to its last glyph's right edge.
    std::size_t k = 0;
    while (k < row.count) {
        const Glyph& g = lay.glyphs[row.first + k];
        const Span& span = lay.spans[std::min<std::size_t>(g.span, lay.spans.size() - 1)];
        std::size_t end = k + 1;
        while (end < row.count && lay.glyphs[row.first + end].span == g.span) ++end;
        if (!span.background.transparent() && g.font.font != nullptr) {
            const Glyph& last = lay.glyphs[row.first + end - 1];
            const float top = baseline - g.font.font->Ascent * g.font.scale - 1;
            // The toolkit's Descent is negative, so this lands below the baseline.
            const float bottom = baseline - g.font.font->Descent * g.font.scale + 1;
            list->AddRectFilled(ImVec2(left + g.x - 1, top), ImVec2(left + last.x + last.advance + 1, bottom),
                                theme::to_imgui(span.background));
        }
        k = end;
    }
}

}  // namespace

// The lead byte's high bits give the length (110 two, 1110 three, 11110 four) and its low bits
// start the code point. Each continuation byte adds six more bits.
char32_t next_codepoint(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07;
    } else {
        ++i;
        return kReplacement;
    }
    // A sequence cut off by the string's end consumes only its lead byte, so the bytes after it
    // are decoded on their own.
    if (i + static_cast<std::size_t>(len) > s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += static_cast<std::size_t>(len);
    // Overlong forms, values past U+10FFFF and surrogates are rejected after the whole sequence is
    // consumed. Example: C0 80 decodes to 0 with length 2, which is overlong, so it gives U+FFFD.
    const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

ImRect Row::char_rect(const std::vector<Glyph>& glyphs, std::size_t i) const {
    const Glyph& g = glyphs[first + i];
    return ImRect(g.x, top, g.x + g.advance, top + height);
}

std::string Layout::full_text() const {
    std::string all;
    for (const Span& s : spans) all += s.text;
    return all;
}

Layout layout(std::vector<Span> spans, const Options& options) {
    Layout out;
    out.spans = std::move(spans);
    out.glyphs.reserve(out.spans.empty() ? 0 : out.spans.front().text.size());
    Builder(out, options).run();
    limit_rows(out, options);
    for (const Row& r : out.rows) {
        out.size.x = std::max(out.size.x, r.width);
        out.size.y = r.top + r.height;
    }
    return out;
}

Layout layout_line(std::string_view t, theme::Face face, float size, theme::Rgba color) {
    // Default options never wrap, so only line feeds start new rows.
    return layout({Span{std::string(t), face, size, color}}, Options{});
}

void paint(ImDrawList* list, ImVec2 origin, const Layout& lay) {
    const float density = theme::active_bank() != nullptr ? theme::active_bank()->density() : 1.0f;
    // Rows wholly outside the clip rectangle are not painted (rows are in
    // order from the top, so the visible ones are found by a search).
    const bool clipped = list->_ClipRectStack.Size > 0;
    const float clip_top = clipped ? list->GetClipRectMin().y : -std::numeric_limits<float>::infinity();
    const float clip_bottom = clipped ? list->GetClipRectMax().y : std::numeric_limits<float>::infinity();
    const auto first_visible = std::partition_point(lay.rows.begin(), lay.rows.end(), [&](const Row& r) {
        return origin.y + r.top + r.height + 2 < clip_top;  // 2: a background's margin and italics
    });
    for (auto it = first_visible; it != lay.rows.end(); ++it) {
        const Row& row = *it;
        if (origin.y + row.top - 2 > clip_bottom) break;
        // Baselines sit on whole pixels so that glyphs stay sharp.
        const float baseline = std::round((origin.y + row.top + row.ascent) * density) / density;
        // Example at density 2: x 10.3 becomes round(20.6) / 2 = 10.5.
        const float left = std::round(origin.x * density) / density;
        paint_backgrounds(list, left, baseline, lay, row);
        for (std::size_t k = 0; k < row.count; ++k) {
            const Glyph& g = lay.glyphs[row.first + k];
            if (g.font.font == nullptr) continue;
            const Span& span = lay.spans[std::min<std::size_t>(g.span, lay.spans.size() - 1)];
            const ImU32 col = theme::to_imgui(span.color);
            const float s = g.font.scale;
            const float line_top = baseline - g.font.font->Ascent * s;
            if (span.underline || span.strike) {
                // Thickness is size / 14 but never under one pixel, so 14 points gives 1 point.
                const float th = std::max(1.0f / density, span.size / 14.0f);
                const float y = span.underline ? baseline + span.size * 0.1f : baseline - span.size * 0.28f;
                // The line covers each glyph's full advance, spaces included, so it runs unbroken
                // across words.
                list->AddRectFilled(ImVec2(left + g.x, y), ImVec2(left + g.x + g.advance, y + th), col);
            }
            if (is_space(g.cp)) continue;
            const ImFontGlyph* fg = g.font.font->FindGlyph(drawable(g.cp));
            if (fg == nullptr || !fg->Visible) continue;
            const float x0 = left + g.x + fg->X0 * s, x1 = left + g.x + fg->X1 * s;
            const float y0 = line_top + fg->Y0 * s, y1 = line_top + fg->Y1 * s;
            // The shift grows with height above the baseline: a point 10 above moves right by 2,
            // and parts below the baseline move left.
            const float slant_top = span.italic ? (baseline - y0) * kItalicSlant : 0.0f;
            const float slant_bottom = span.italic ? (baseline - y1) * kItalicSlant : 0.0f;
            // PrimQuadUV writes into the six indices and four vertices reserved here.
            list->PrimReserve(6, 4);
            list->PrimQuadUV(ImVec2(x0 + slant_top, y0), ImVec2(x1 + slant_top, y0),
                             ImVec2(x1 + slant_bottom, y1), ImVec2(x0 + slant_bottom, y1),
                             ImVec2(fg->U0, fg->V0), ImVec2(fg->U1, fg->V0), ImVec2(fg->U1, fg->V1),
                             ImVec2(fg->U0, fg->V1), col);
        }
    }
}

}  // namespace text
