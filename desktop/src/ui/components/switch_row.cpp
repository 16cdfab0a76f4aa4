/*
 * Draws a caption with a toggle. switch_row lays out the caption, allocates a row wide enough for
 * the caption plus the switch, flips the caller's flag on a click, and paints the parts where
 * switch_geometry places them from the row rectangle and the flag.
 */
#include "ui/components/switch_row.h"

#include <algorithm>

#include "ui/a11y/recorder.h"
#include "ui/components/text.h"
#include "ui/paint/shapes.h"

namespace components {

SwitchGeometry switch_geometry(const ImRect& row, bool on) {
    SwitchGeometry g;
    const ImVec2 c(row.Max.x - 22, row.GetCenter().y);
    g.track = ImRect(ImVec2(c.x - 22, c.y - 10), ImVec2(c.x + 22, c.y + 10));
    // Example: with row.Max.x = 200, c.x = 178 and the track spans 156 to 200. When on, the knob
    // is centred at 186 and spans 174 to 198.
    const float knob_cx = on ? g.track.Max.x - 14 : g.track.Min.x + 14;
    g.knob = ImRect(ImVec2(knob_cx - 12, c.y - 8), ImVec2(knob_cx + 12, c.y + 8));
    g.track_fill = on ? theme::opaque(0x007AFF) : theme::white(51);
    return g;
}

Response switch_row(std::string_view caption, bool& on, std::string_view accessible_name) {
    const text::Layout lay = text::layout_line(caption, theme::Face::Regular, 12.5f, theme::kStrongText);
    // Adds 52 points to the caption for the switch. The min keeps the row within the available
    // width.
    const float width = std::min(ImGui::GetContentRegionAvail().x, lay.size.x + 52);
    // The id comes from the accessible name when one is given, so switches with empty captions
    // need distinct names.
    Response r = allocate(make_id(accessible_name.empty() ? caption : accessible_name), ImVec2(width, 20));
    if (r.clicked) {
        on = !on;
        r.changed = true;
    }
    ImDrawList* l = ImGui::GetWindowDrawList();
    // Uses the flag after this frame's click, so the switch moves in the same frame.
    const SwitchGeometry g = switch_geometry(r.rect, on);
    paint::draw(l, paint::RectShape{g.track, 10, g.track_fill, {}});
    paint::draw(l, paint::RectShape{g.knob, 8, theme::white(255), {}});
    text::paint(l, ImVec2(r.rect.Min.x, r.rect.GetCenter().y - lay.size.y / 2), lay);
    if (r.focused) focus_outline(l, g.track, 9, false);
    a11y::record_item(a11y::Role::CheckBox, accessible_name.empty() ? caption : accessible_name, on);
    return r;
}

}  // namespace components
