#include "ui/markdown/render.h"

#include "ui/a11y/recorder.h"
#include "ui/components/text.h"
#include "ui/theme/fonts.h"

namespace markdown {

namespace {

void link_tooltip(const std::string& url) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
    ImGui::TextUnformatted(url.c_str(), url.c_str() + url.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

}  // namespace

ImGuiID link_area_id(ImGuiID block, std::size_t span, std::size_t area) {
    const ImGuiID word = ImHashStr("link", 0, block);
    const std::uint64_t pair[2] = {span, area};
    return ImHashData(pair, sizeof pair, word);
}

float row_height(float size) { return theme::font(theme::Face::Regular, size).row_height(); }

std::vector<LinkArea> link_areas(const text::Layout& lay, const std::vector<LinkSpan>& links, ImVec2 origin,
                                 const ImRect& clip) {
    std::vector<LinkArea> out;
    for (std::size_t s = 0; s < links.size(); ++s) {
        const LinkSpan& link = links[s];
        std::size_t number = 0;
        for (const text::Row& row : lay.rows) {
            std::size_t first = row.count, last = 0;
            for (std::size_t i = 0; i < row.count; ++i) {
                const text::Glyph& g = lay.glyphs[row.first + i];
                if (g.byte < link.start || g.byte >= link.end) continue;
                if (first == row.count) first = i;
                last = i;
            }
            if (first == row.count) continue;
            const ImRect a = row.char_rect(lay.glyphs, first);
            const float right = last + 1 < row.count ? row.char_rect(lay.glyphs, last + 1).Min.x
                                                     : row.char_rect(lay.glyphs, last).Max.x;
            ImRect r(ImVec2(origin.x + a.Min.x, origin.y + a.Min.y),
                     ImVec2(origin.x + right, origin.y + a.Max.y));
            r.ClipWithFull(clip);
            if (r.GetWidth() <= 0 || r.GetHeight() <= 0) continue;
            out.push_back(LinkArea{s, number++, r});
        }
    }
    return out;
}

Rendered render(std::string_view source, const MarkdownStyle& style, float line_gap) {
    Rendered out;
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
    const std::string joined = links.empty() ? std::string() : lay.full_text();
    std::vector<ImRect> focused;
    for (const LinkArea& a : link_areas(lay, links, origin, clip)) {
        const LinkSpan& link = links[a.span];
        const ImGuiID id = link_area_id(label, a.span, a.area);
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
        if (a.area == 0) {
            const std::size_t end = std::min(link.end, joined.size());
            a11y::record_item(a11y::Role::Link,
                              joined.substr(std::min(link.start, end), end - std::min(link.start, end)));
        }
        if (g.NavId == id && !g.NavDisableHighlight) focused.push_back(a.rect);
        if (hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            link_tooltip(link.url);
        }
    }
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
