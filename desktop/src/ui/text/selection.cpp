/*
 * Converts between points over a laid-out text and byte offsets in the joined span text. row_end
 * gives the byte where each row stops, which byte_at returns for a point right of a row's glyphs.
 * The ellipsis of a row limit owns no bytes, so every function here skips it.
 */
#include "ui/text/selection.h"

#include <algorithm>

namespace text {

namespace {

constexpr char32_t kEllipsis = 0x2026;

// One past the last byte of the character that starts at `at`.
std::size_t char_end(const std::string& joined, std::size_t at) {
    if (at >= joined.size()) return joined.size();
    std::size_t i = at;
    next_codepoint(joined, i);
    return i;
}

// Where a row ends: after its last glyph, or where the row cut by a row
// limit stops; an empty row sits right after the line feed before it.
std::size_t row_end(const Layout& lay, const std::string& joined, std::size_t r, std::size_t prev_end) {
    const Row& row = lay.rows[r];
    // An empty first row means the text is empty or starts with a line feed, so its end is 0. A
    // later empty row starts one byte past the previous row's end, after the line feed that broke
    // it.
    if (row.count == 0) return r == 0 ? 0 : std::min(prev_end + 1, joined.size());
    const Glyph& last = lay.glyphs[row.first + row.count - 1];
    if (row.elided && last.cp == kEllipsis) {
        // An ellipsis alone on its row ends the row at the byte the ellipsis copied.
        if (row.count == 1) return last.byte;
        const Glyph& before = lay.glyphs[row.first + row.count - 2];
        return char_end(joined, before.byte);
    }
    return char_end(joined, last.byte);
}

}  // namespace

std::size_t byte_at(const Layout& lay, ImVec2 local) {
    if (lay.rows.empty()) return 0;
    const std::string joined = lay.full_text();
    std::size_t r = 0;
    while (r + 1 < lay.rows.size() && local.y >= lay.rows[r].top + lay.rows[r].height) ++r;
    std::size_t end = 0;
    // Each row's end can depend on the one before it, so ends are chained from the first row down
    // to r.
    for (std::size_t k = 0; k <= r; ++k) end = row_end(lay, joined, k, end);
    const Row& row = lay.rows[r];
    for (std::size_t i = 0; i < row.count; ++i) {
        const Glyph& g = lay.glyphs[row.first + i];
        // The ellipsis owns no bytes, so a point over it maps to the row's end.
        if (g.cp == kEllipsis && row.elided && i + 1 == row.count) break;
        if (g.x + g.advance / 2 > local.x) return g.byte;
    }
    return end;
}

std::vector<ImRect> selection_rects(const Layout& lay, std::size_t anchor, std::size_t cursor) {
    const std::size_t lo = std::min(anchor, cursor), hi = std::max(anchor, cursor);
    std::vector<ImRect> out;
    if (lo == hi) return out;
    for (const Row& row : lay.rows) {
        float x0 = 0, x1 = 0;
        bool any = false;
        for (std::size_t i = 0; i < row.count; ++i) {
            const Glyph& g = lay.glyphs[row.first + i];
            if (g.byte < lo || g.byte >= hi || (row.elided && i + 1 == row.count && g.cp == kEllipsis))
                continue;
            if (!any) x0 = g.x;
            x1 = g.x + g.advance;
            any = true;
        }
        if (any) out.emplace_back(ImVec2(x0, row.top), ImVec2(x1, row.top + row.height));
    }
    return out;
}

std::string selected_text(const Layout& lay, std::size_t anchor, std::size_t cursor) {
    const std::string joined = lay.full_text();
    // Both ends are clamped to the text's size, so offsets past the end give a shorter or empty
    // string rather than making substr throw.
    const std::size_t lo = std::min({anchor, cursor, joined.size()});
    const std::size_t hi = std::min(std::max(anchor, cursor), joined.size());
    return joined.substr(lo, hi - lo);
}

}  // namespace text
