/*
 * Paints the edge pill in one pass and reports what the user did. The glass goes first, then the
 * glow and the logo in the logo cell, the waiting badge and the engine dot. Clicks, the drag and
 * tips are read next, then the optional rail. Shapes go through a Painter, which can also record
 * them, and the logo cell's drag is the only thing kept across frames, in ImGui's state storage.
 * The caller gets a PillResult naming at most one click, one tip with its anchor and size, a
 * context-menu point and the drag's start, progress and stop.
 */
#include "ui/pill/home_panel.h"

#include <algorithm>
#include <cmath>

#include "ui/a11y/recorder.h"
#include "ui/components/glass.h"
#include "ui/components/response.h"
#include "ui/components/text.h"
#include "ui/paint/shapes.h"
#include "ui/text/layout.h"
#include "ui/theme/icons.h"

namespace ui {

namespace {

// Amber marks new inbox entries, the waiting badge, a restarting engine and the selected Ask
// button. Orange marks working agents and red a failed engine.
constexpr theme::Rgba kAmber = theme::opaque(0xFAB845);
constexpr theme::Rgba kOrange = theme::opaque(0xFF9500);
constexpr theme::Rgba kRed = theme::opaque(0xED5C5C);
constexpr const char* kRestarting = "Pyrvane's engine stopped and is restarting. Agents may be out of date.";
constexpr const char* kFailedPrefix = "Pyrvane's engine isn't running: ";

// One rail button: its icon, the label used as tooltip, accessibility name and ImGui id source,
// and the click it reports.
struct RailButton {
    theme::IconKind icon;
    const char* label;
    PillClick click;
};
// The order here is the index rail_selected switches on and sets each button's row: index i sits
// 38 points below index i - 1.
constexpr RailButton kRail[] = {
    {theme::IconKind::Sparkles, "Ask Pyrvane: ask anything, or tell it what to do",
     PillClick::ToggleAssistant},
    {theme::IconKind::PointAsk, "Point & Ask: select part of the screen and ask about it",
     PillClick::StartPointAsk},
    {theme::IconKind::Plus, "Start a new agent", PillClick::OpenNewSession},
    {theme::IconKind::Layers, "Your agents", PillClick::ToggleInbox},
};

// Point & Ask (index 1) starts an action rather than opening a view, so it is never shown as
// selected; with no view open, no button is.
bool rail_selected(int index, const std::optional<model::View>& view) {
    if (!view) return false;
    switch (index) {
        case 0: return *view == model::View::Assistant;
        case 2: return *view == model::View::NewSession;
        case 3: return *view == model::View::Inbox || *view == model::View::Agents;
        default: return false;
    }
}

// The square of side `side` centred on `centre`; for example, centre (25, 25) and side 34 give (8,
// 8)-(42, 42).
ImRect square_at(ImVec2 centre, float side) {
    return {ImVec2(centre.x - side / 2, centre.y - side / 2),
            ImVec2(centre.x + side / 2, centre.y + side / 2)};
}

// Decides between the bright and the idle logo. It uses the same three signals as pill_glow, but
// any one of them is enough.
bool active(const model::Model& model) {
    bool working = std::any_of(model.agents.begin(), model.agents.end(),
                               [](const model::Agent& a) { return a.state == model::AgentState::Working; });
    return !model.inbox.fresh.empty() || !model.inbox.earlier.empty() || working;
}

}  // namespace

// Order of precedence: fresh entries give the larger, stronger amber glow. Failing that, older
// entries give a faint amber one, then working agents a faint orange one. With none of the three
// there is no glow.
std::optional<Glow> pill_glow(const model::Model& model) {
    if (!model.inbox.fresh.empty()) return Glow{kAmber, 17.85f, 0.55f};
    bool inbox_busy = !model.inbox.earlier.empty();
    bool working = std::any_of(model.agents.begin(), model.agents.end(),
                               [](const model::Agent& a) { return a.state == model::AgentState::Working; });
    if (inbox_busy) return Glow{kAmber, 15.3f, 0.25f};
    if (working) return Glow{kOrange, 15.3f, 0.25f};
    return std::nullopt;
}

// Fades linearly over the eight rings, from 0.35 * strength at k = 0 down to 0.35 * strength / 8
// at k = 7. For strength 0.55: k = 0 gives 0.1925 * 255 = 49, and k = 4 gives 0.09625 * 255 = 25.
// The clamp keeps larger strengths within 0..255.
std::uint8_t glow_alpha(float strength, int k) {
    double alpha = 0.35 * strength * (1.0 - k / 8.0);
    return static_cast<std::uint8_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255));
}

// For example, 3 gives "3 new, waiting on you · Ask Pyrvane".
std::string pill_tip(std::size_t waiting) {
    if (waiting == 0) return "Ask Pyrvane";
    return std::to_string(waiting) + " new, waiting on you · Ask Pyrvane";
}

// Coordinates are built from area.Min, and positions in the result (tip anchor, menu point) are
// relative to it, not to the screen.
PillResult home_panel(const ImRect& area, const model::Model& model, const assets::Assets& images,
                      bool expanded, std::vector<paint::Shape>* record) {
    PillResult result;
    paint::Painter painter(ImGui::GetWindowDrawList(), record);
    const ImVec2 origin = area.Min;

    // 1. Glass over the whole area, fully rounded.
    theme::Rgba fill = theme::black(model.caps.dense_glass ? 217 : 164);
    // The corner radius is half the width, so a narrow pill gets round ends. Dense-glass hardware
    // gets alpha 217 instead of 164.
    for (paint::Shape& shape : components::paint_glass_panel(area, area.GetWidth() / 2, fill))
        painter.add(std::move(shape));

    // 2. The logo cell.
    const ImRect cell(ImVec2(origin.x + 6, origin.y + 6), ImVec2(origin.x + 44, origin.y + 44));
    // interact registers the logo cell as the item under the cursor; the drag checks below read
    // ImGui's last item.
    ImGui::SetCursorScreenPos(cell.Min);
    // The drag flag is stored under this id plus one, so the cell's id has to stay the same from
    // frame to frame.
    const ImGuiID logo_id = components::make_id("pyrvane");
    components::Response logo = components::interact(logo_id, cell);
    a11y::record_item(a11y::Role::Button, "Vesmark Pyrvane");

    // 3. Glow.
    if (auto glow = pill_glow(model)) {
        // Eight filled circles, each 1.125 points wider than the last, stacked over the cell's
        // centre. For the fresh glow, radii run from 17.85 to 25.725, with alpha falling as they
        // grow. They are painted before the logo so the logo sits on top.
        for (int k = 0; k < 8; ++k) {
            paint::CircleShape circle;
            circle.center = cell.GetCenter();
            circle.radius = glow->radius + 1.125f * static_cast<float>(k);
            circle.fill = theme::at_alpha(glow->color, glow_alpha(glow->strength, k));
            painter.add(circle);
        }
    }

    // 4. Logo.
    const bool is_active = active(model);
    // The image is 34 points square inside the 38-point cell. The idle logo is also tinted down to
    // alpha 204.
    const assets::Texture& texture = is_active ? images.logo : images.logo_idle;
    paint::ImageShape image;
    image.texture = texture.id;
    image.rect = square_at(cell.GetCenter(), 34);
    image.tint = is_active ? theme::white(255) : theme::white(204);
    painter.add(image);

    // 5. Waiting badge.
    const std::size_t waiting = model.inbox.fresh.size();
    // The badge counts only fresh entries. Its width is the digits plus 10, at least 17, so "3"
    // stays a 17-point lozenge and "128" grows. It hangs from y 28 to 45, over the logo cell's
    // bottom edge.
    if (waiting > 0) {
        text::Layout digits =
            text::layout_line(std::to_string(waiting), theme::Face::Brand, 10, theme::black(217));
        float width = std::max(17.0f, digits.size.x + 10);
        float cx = cell.GetCenter().x;
        ImRect badge(ImVec2(cx - width / 2, origin.y + 28), ImVec2(cx + width / 2, origin.y + 45));
        paint::RectShape rect;
        rect.rect = badge;
        rect.corner = 8;
        rect.fill = kAmber;
        rect.stroke = {1, theme::white(26)};
        painter.add(rect);
        text::paint(painter.draw_list(),
                    ImVec2(cx - digits.size.x / 2, badge.GetCenter().y - digits.size.y / 2), digits);
    }

    // 6. Engine status dot.
    using State = model::EngineHealth::State;
    // Only Restarting and Failed show a dot; every other engine state leaves the corner bare.
    const bool restarting = model.engine.state == State::Restarting;
    const bool failed = model.engine.state == State::Failed;
    // Sits at the cell's top-right corner. The tip test below uses a 16-point square around this
    // same centre, larger than the 14-point dot.
    const ImVec2 dot_centre(origin.x + 39, origin.y + 11);
    if (restarting || failed) {
        paint::CircleShape dot;
        dot.center = dot_centre;
        dot.radius = 7;
        dot.fill = restarting ? kAmber : kRed;
        painter.add(dot);
        theme::paint_icon(painter, square_at(dot_centre, 8), theme::IconKind::Exclamation, theme::black(217));
    }

    // 7. Clicks and the drag of the logo cell.
    if (logo.secondary_clicked)
        result.menu_at = ImVec2(ImGui::GetMousePos().x - origin.x, ImGui::GetMousePos().y - origin.y);
    // The drag is read against the previous frame's flag. The first frame the held logo moves
    // reports drag_started and dragged. Later frames report dragged while the press lasts. The
    // frame the press ends reports drag_stopped and clears the flag.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID drag_key = logo_id + 1;
    bool was_dragging = storage->GetBool(drag_key, false);
    bool dragging_now = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    if (dragging_now && !was_dragging) result.drag_started = true;
    if (dragging_now || (was_dragging && ImGui::IsItemActive())) result.dragged = true;
    if (was_dragging && !ImGui::IsItemActive()) result.drag_stopped = true;
    // Once a drag starts it lasts as long as the press, even if the mouse stops moving. Before
    // that, only a moving press counts.
    bool still = was_dragging ? ImGui::IsItemActive() : dragging_now;
    storage->SetBool(drag_key, still);
    // A release that ends a drag is not a click, so moving the pill does not also toggle Ask.
    if (logo.clicked && !was_dragging) result.click = PillClick::ToggleAssistant;

    // 8. The logo's tip.
    if (logo.hovered && !was_dragging && !dragging_now) {
        // Over the dot, a failing engine's tip explains the state, with the engine's own message
        // after the failed prefix. Anywhere else on the logo, the tip gives the waiting count.
        ImRect dot_square = square_at(dot_centre, 16);
        if ((restarting || failed) && dot_square.Contains(ImGui::GetMousePos())) {
            result.tip = restarting ? std::string(kRestarting) : kFailedPrefix + model.engine.message;
        } else {
            result.tip = pill_tip(waiting);
        }
        // Pill coordinates, the same square as the logo cell above.
        result.tip_anchor = ImRect(ImVec2(6, 6), ImVec2(44, 44));
    }

    // 9. Rail.
    if (expanded) {
        for (int i = 0; i < 4; ++i) {
            const RailButton& button = kRail[i];
            // The rail starts 17 points below the logo cell's bottom (44). Buttons are 32 high on
            // a 38-point pitch, so tops are 61, 99, 137 and 175.
            float top = 44 + 17 + 38.0f * static_cast<float>(i);
            ImRect rect(ImVec2(origin.x + 9, origin.y + top), ImVec2(origin.x + 41, origin.y + top + 32));
            ImGui::SetCursorScreenPos(rect.Min);
            components::Response r = components::interact(components::make_id(button.label), rect);
            a11y::record_item(a11y::Role::Button, button.label);
            // A hovered or selected button gets a faint 16-radius disc behind its icon.
            bool selected = rail_selected(i, model.panel);
            if (r.hovered || selected) {
                paint::CircleShape back;
                back.center = rect.GetCenter();
                back.radius = 16;
                back.fill = theme::white(31);
                painter.add(back);
            }
            // Unselected icons are dimmed. Selected ones are white, except Ask, which is amber.
            theme::Rgba colour = !selected ? theme::white(140) : (i == 0 ? kAmber : theme::white(255));
            theme::paint_icon(painter, square_at(rect.GetCenter(), 14), button.icon, colour);
            // A rail click or hover replaces the logo's click or tip from earlier in the frame,
            // since the rail is drawn later.
            if (r.clicked) result.click = button.click;
            if (r.hovered) {
                result.tip = button.label;
                result.tip_anchor = ImRect(ImVec2(rect.Min.x - origin.x, rect.Min.y - origin.y),
                                           ImVec2(rect.Max.x - origin.x, rect.Max.y - origin.y));
            }
        }
    }
    // Measured only once the final tip is known, so the size matches whichever text won.
    if (result.tip) result.tip_size = components::text_size_regular(*result.tip);
    return result;
}

}  // namespace ui
