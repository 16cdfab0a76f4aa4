/*
 * Groups small helpers for several screens. Each function stands alone and shares no state with
 * the others. send_button and tour_tip_row reserve space with components::allocate and paint over
 * it. unlisted_agent_kinds filters a fixed list, legend_row_texts lays out pairs of text, and
 * edge_label and default_start_page return fixed text.
 */
#include "ui/helpers/small_helpers.h"

#include <algorithm>

#include "model/agents/kinds.h"
#include "ui/a11y/recorder.h"
#include "ui/components/text.h"
#include "ui/paint/shapes.h"

namespace assistant {

components::Response send_button(bool ready) {
    // BeginDisabled and EndDisabled bracket the whole button, allocation included, so a button
    // that is not ready reacts as disabled. Both calls test the same flag and must stay paired.
    if (!ready) ImGui::BeginDisabled();
    components::Response r = components::allocate(components::make_id("assistant-send"), ImVec2(22, 22));
    ImDrawList* l = ImGui::GetWindowDrawList();
    // Only the disc is skipped when the button is off-screen; the arrow and the accessibility
    // record are still emitted.
    if (ImGui::IsRectVisible(r.rect.Min, r.rect.Max)) {
        const theme::Rgba disc = ready ? theme::kAccent : theme::at_alpha(theme::kAccent, 89);
        paint::draw(l, paint::CircleShape{r.rect.GetCenter(), 11, disc, {}});
    }
    ImRect icon = r.rect;
    // An inset of 5.5 on each side leaves an 11 x 11 arrow inside the 22 x 22 button.
    icon.Expand(-5.5f);
    paint::Painter p(l);
    theme::paint_icon(p, icon, theme::IconKind::ArrowUp, theme::black(217));
    a11y::record_item(a11y::Role::Button, "Ask");
    if (!ready) ImGui::EndDisabled();
    return r;
}

}  // namespace assistant

namespace sessions {

std::vector<std::string_view> unlisted_agent_kinds(std::span<const std::string_view> fixed,
                                                   std::span<const std::string> shown) {
    std::vector<std::string_view> out;
    for (std::string_view k : fixed) {
        // The linear search costs fixed size times shown size. A kind without a home page is left
        // out even when it is not listed.
        const bool listed = std::find(shown.begin(), shown.end(), k) != shown.end();
        if (!listed && model::agent_home_page(k)) out.push_back(k);
    }
    return out;
}

}  // namespace sessions

namespace welcome {

std::vector<std::pair<text::Layout, text::Layout>> legend_row_texts(std::span<const LegendRow> rows) {
    std::vector<std::pair<text::Layout, text::Layout>> out;
    out.reserve(rows.size());
    for (const LegendRow& r : rows) {
        out.emplace_back(text::layout_line(r.title, theme::Face::Semibold, 13, theme::white(255)),
                         text::layout_line(r.detail, theme::Face::Regular, 12, theme::kSecondaryText));
    }
    return out;
}

void tour_tip_row(theme::IconKind icon, std::string_view tip) {
    // The cell's height matches one line of the tip's text, so the icon and the text share a
    // centre line.
    const float cell_h = text::layout_line("A", theme::Face::Regular, 13, {}).size.y;
    const components::Response cell = components::allocate(0, ImVec2(18, cell_h), false);
    paint::Painter p(ImGui::GetWindowDrawList());
    const ImVec2 c = cell.rect.GetCenter();
    // The icon is a 13 x 13 square centred on the 18-point cell.
    theme::paint_icon(p, ImRect(ImVec2(c.x - 6.5f, c.y - 6.5f), ImVec2(c.x + 6.5f, c.y + 6.5f)), icon,
                      theme::kAccent);
    ImGui::SameLine(0, 10);
    components::label_str(tip, 13, theme::Face::Regular, theme::kStrongText);
}

}  // namespace welcome

namespace settings_ui {

text::Span edge_label(std::string_view edge_word) {
    // Any word other than "left", an empty one included, yields "Right edge".
    return components::rich_text(edge_word == "left" ? "Left edge" : "Right edge", 12.5f,
                                 theme::Face::Regular, theme::white(255));
}

}  // namespace settings_ui

namespace app {

std::string_view default_start_page() { return "show"; }

}  // namespace app
