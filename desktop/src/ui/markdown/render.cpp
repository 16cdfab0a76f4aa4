/*
 * Draws a Markdown text as one selectable block, with a clickable, focusable item over every
 * visible piece of each link. render fetches the cached block for the available width and asks
 * link_areas for each link's on-screen rectangles, row by row. It registers each rectangle as a
 * button with an id from link_area_id, then draws the text block at the same origin.
 * Keyboard-focus outlines are drawn last so they sit on top of the text. The link items are added
 * before the text block so that they take the pointer first.
 */
#include "ui/markdown/render.h"

#include <algorithm>

#include "ui/a11y/recorder.h"
#include "ui/components/popup_place.h"
#include "ui/components/text.h"
#include "ui/theme/fonts.h"

namespace markdown {

namespace {

void link_tooltip(const std::string& url) { components::tooltip(url); }

}  // namespace

ImGuiID link_area_id(ImGuiID block, std::size_t span, std::size_t area) {
    // The word is hashed with the block id as seed, and the span and area numbers with that as
    // seed. A given piece of a given link keeps its id across frames while the block id and link
    // order stay the same.
    const ImGuiID word = ImHashStr("link", 0, block);
    const std::uint64_t pair[2] = {span, area};
    return ImHashData(pair, sizeof pair, word);
}

float row_height(float size) { return theme::font(theme::Face::Regular, size).row_height(); }

std::vector<LinkArea> link_areas(const text::Layout& lay, const std::vector<LinkSpan>& links, ImVec2 origin,
                                 const ImRect& clip) {
    // One pass over the rows that reach into the clip rectangle: the spans
    // are in text order and do not overlap, as are the glyphs.
    struct Piece {
        std::size_t span;
        ImRect rect;
    };
    std::vector<Piece> pieces;
    if (links.empty()) return {};
    // Rows run top to bottom, so a binary search finds the first row whose bottom lies below the
    // clip top. The loop below stops at the first row that starts at or below the clip bottom.
    const auto first_row = std::partition_point(lay.rows.begin(), lay.rows.end(), [&](const text::Row& r) {
        return origin.y + r.top + r.height <= clip.Min.y;
    });
    for (auto it = first_row; it != lay.rows.end() && origin.y + it->top < clip.Max.y; ++it) {
        const text::Row& row = *it;
        if (row.count == 0) continue;
        // The first span that ends after the row's first glyph.
        const std::size_t row_start = lay.glyphs[row.first].byte;
        // Spans are ordered and do not overlap, so their ends increase and a binary search on end
        // finds the first span still open at the row's first byte.
        std::size_t s = static_cast<std::size_t>(
            std::partition_point(links.begin(), links.end(),
                                 [&](const LinkSpan& l) { return l.end <= row_start; }) -
            links.begin());
        std::size_t i = 0;
        while (s < links.size() && i < row.count) {
            const LinkSpan& link = links[s];
            while (i < row.count && lay.glyphs[row.first + i].byte < link.start) ++i;
            if (i == row.count) break;
            std::size_t last = i;
            // The first glyph at or after the span's start already lies past its end, so no glyph
            // of this row is inside the span. The next span is tried from the same glyph.
            if (lay.glyphs[row.first + i].byte >= link.end) {
                ++s;
                continue;
            }
            while (last + 1 < row.count && lay.glyphs[row.first + last + 1].byte < link.end) ++last;
            const ImRect a = row.char_rect(lay.glyphs, i);
            // The right edge reaches the following glyph's left edge, so any gap after the last
            // linked glyph is covered too. At the row's end, the last glyph's own right edge is
            // used.
            const float right = last + 1 < row.count ? row.char_rect(lay.glyphs, last + 1).Min.x
                                                     : row.char_rect(lay.glyphs, last).Max.x;
            ImRect r(ImVec2(origin.x + a.Min.x, origin.y + a.Min.y),
                     ImVec2(origin.x + right, origin.y + a.Max.y));
            r.ClipWithFull(clip);
            if (r.GetWidth() > 0 && r.GetHeight() > 0) pieces.push_back(Piece{s, r});
            i = last + 1;
            ++s;
        }
    }
    // Pieces were gathered row by row. A stable sort by span groups each span's pieces while
    // keeping their top-to-bottom order.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.span < b.span; });
    std::vector<LinkArea> out;
    out.reserve(pieces.size());
    for (const Piece& p : pieces) {
        // Areas are numbered within each span: a span wrapped over rows 2 and 3 gives areas 0 and
        // 1, and the next span starts again at 0.
        const std::size_t number = !out.empty() && out.back().span == p.span ? out.back().area + 1 : 0;
        out.push_back(LinkArea{p.span, number, p.rect});
    }
    return out;
}

Rendered render(std::string_view source, const MarkdownStyle& style, float line_gap) {
    Rendered out;
    // At least 1 point wide, so an empty content region still gives a valid wrap width.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const std::shared_ptr<const Block> block = layout_block(source, style, line_gap, width);
    const text::Layout& lay = block->layout;
    const std::vector<LinkSpan>& links = block->links;
    const ImGuiID label = components::auto_id("markdown");
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImRect clip(list->GetClipRectMin(), list->GetClipRectMax());

    // The link areas go first, so that they take the pointer before the block.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const float threshold = g.IO.MouseDragThreshold;
    std::string joined;  // the block's text, for the links' accessible labels
    std::vector<ImRect> focused;
    for (const LinkArea& a : link_areas(lay, links, origin, clip)) {
        const LinkSpan& link = links[a.span];
        const ImGuiID id = link_area_id(label, a.span, a.area);
        // Only area 0 of a span can be reached by keyboard navigation, so a link wrapped over
        // several rows is a single stop.
        if (a.area != 0) ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
        const bool added = ImGui::ItemAdd(a.rect, id);
        if (a.area != 0) ImGui::PopItemFlag();
        if (!added) continue;
        bool hovered = false, held = false;
        bool clicked = ImGui::ButtonBehavior(a.rect, id, &hovered, &held);
        // A press that became a drag selects text and is no click.
        if (clicked && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
            g.IO.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] >= threshold * threshold) {
            clicked = false;
        }
        if (clicked) out.clicked_url = link.url;
        if (a.area == 0 && a11y::current() != nullptr) {
            // The full text is built at most once per call, and only when a recorder is active and
            // a link is visible.
            if (joined.empty()) joined = lay.full_text();
            // The span is clamped to the text, so a span reaching past the end gives a shorter or
            // empty label instead of an out-of-range substr.
            const std::size_t end = std::min(link.end, joined.size());
            a11y::record_item(a11y::Role::Link,
                              joined.substr(std::min(link.start, end), end - std::min(link.start, end)));
        }
        // Only rectangles shown with a navigation highlight are outlined.
        if (g.NavId == id && !g.NavDisableHighlight) focused.push_back(a.rect);
        if (hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            link_tooltip(link.url);
        }
    }
    // The text block is laid out from the same origin the link areas were measured from.
    ImGui::SetCursorScreenPos(origin);
    out.response = components::text_block(lay, {}, label);
    for (ImRect r : focused) {
        // The area grown by 1, outlined 1 point wide outside its edge: the
        // toolkit strokes just inside the corners it is given, so grow by 2.
        r.Expand(2.0f);
        list->AddRect(r.Min, r.Max, theme::to_imgui(kLinkColour), 2.0f, 0, 1.0f);
    }
    return out;
}

}  // namespace markdown
