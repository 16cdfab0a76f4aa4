/*
 * Draws a kind's logo: its picture from the assets' harness map when there is one, else a faint
 * rounded square with the first letter of the display name. Either way, hovering shows the name
 * and the item is recorded for accessibility.
 */
#include "ui/components/agent_logo.h"

#include <algorithm>
#include <cmath>

#include "model/agents/kinds.h"
#include "ui/a11y/recorder.h"
#include "ui/components/popup_place.h"
#include "ui/paint/shapes.h"
#include "ui/text/layout.h"

namespace components {

std::uint8_t agent_logo_corner(float s) {
    // E.g. a 24-point logo gets round(5.28) = 5; the clamp keeps the result inside the byte's
    // range.
    return static_cast<std::uint8_t>(std::clamp(std::round(0.22f * s), 0.0f, 255.0f));
}

std::string agent_badge_letter(std::string_view kind) {
    const std::string name = model::agent_display_name(kind);
    if (name.empty()) return "?";
    std::size_t i = 0;
    // next_codepoint advances i past the first code point, so a letter spanning several bytes is
    // kept whole.
    text::next_codepoint(name, i);
    return name.substr(0, i);
}

Response agent_logo(const assets::Assets& assets, std::string_view kind, float size) {
    Response r = allocate(0, ImVec2(size, size), false);
    ImDrawList* l = ImGui::GetWindowDrawList();
    const std::uint8_t corner = agent_logo_corner(size);
    const auto it = assets.harness.find(std::string(kind));
    if (!assets.harness.empty() && it != assets.harness.end()) {
        paint::draw(l, paint::ImageShape{it->second.id, r.rect, {0, 0}, {1, 1}, static_cast<float>(corner)});
    } else {
        paint::draw(l, paint::RectShape{r.rect, corner, theme::kFaintFill, {}});
        // The letter is 0.46 of the side and is centred by its laid-out size.
        const text::Layout lay =
            text::layout_line(agent_badge_letter(kind), theme::Face::Brand, 0.46f * size, theme::white(255));
        text::paint(l, ImVec2(r.rect.GetCenter().x - lay.size.x / 2, r.rect.GetCenter().y - lay.size.y / 2),
                    lay);
    }
    const std::string name = model::agent_display_name(kind);
    if (r.hovered) components::tooltip(name);
    a11y::record_item(a11y::Role::Image, name);
    return r;
}

}  // namespace components
