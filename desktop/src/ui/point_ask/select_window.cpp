/*
 * Draws the region-selection overlay over a frozen screenshot and turns mouse and key input into a
 * result stored in SelectState. Each frame, select_viewport records the window rect, paints the
 * frozen picture and tracks a left-button drag as a start and a current point. It then passes the
 * normalized selection to region_select, which paints the dimming, frame, handles, size readout
 * and hint pill, building the dimming, frame and handles through overlay_shapes. In the same frame
 * at most one of cancelled or selected is set; while a drag continues, neither is.
 */
#include "ui/point_ask/select_window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ui/a11y/recorder.h"
#include "ui/input/frame_input.h"
#include "ui/text/layout.h"

namespace ui::select {

namespace {

// Colours as the overlay gives them: black or white at an alpha.
constexpr theme::Rgba kDimIdle = theme::black(71);
constexpr theme::Rgba kDimAround = theme::black(107);
constexpr theme::Rgba kFrameShadow = theme::black(89);
constexpr theme::Rgba kHandleEdge = theme::black(102);
constexpr theme::Rgba kReadoutFill = theme::black(191);
constexpr theme::Rgba kHintFill = theme::black(199);
constexpr theme::Rgba kHintEdge = theme::white(46);
// Side of each square corner handle, centred on the corner so half of it lies outside the
// selection.
constexpr float kHandle = 8;
// Distance in points from the window's top to the hint pill's top.
constexpr float kHintTop = 90;

paint::RectShape filled(ImVec2 min, ImVec2 max, theme::Rgba colour, std::uint8_t corner = 0) {
    paint::RectShape r;
    r.rect = ImRect(min, max);
    r.corner = corner;
    r.fill = colour;
    return r;
}

// Closed four-point path around r, stroked rather than filled.
paint::PathShape outline(const ImRect& r, float width, theme::Rgba colour) {
    paint::PathShape p;
    p.points = {r.Min, ImVec2(r.Max.x, r.Min.y), r.Max, ImVec2(r.Min.x, r.Max.y)};
    p.closed = true;
    p.stroke = {width, colour};
    return p;
}

// Converts points to whole physical pixels for the readout: 100.4 points at 2.0 pixels per point
// gives 200.8, rounded to 201. NaN gives 0, and values beyond the 32-bit int range are clamped so
// the cast stays defined.
std::int64_t physical(float points, float pixels_per_point) {
    const double v = std::round(static_cast<double>(points) * pixels_per_point);
    if (std::isnan(v)) return 0;
    return static_cast<std::int64_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Does nothing unless an accessibility recorder is active.
void record_label(std::string_view label, const ImRect& rect) {
    a11y::Recorder* recorder = a11y::current();
    if (recorder == nullptr) return;
    a11y::Node node;
    node.role = a11y::Role::Label;
    node.label = std::string(label);
    node.rect = rect;
    recorder->add(std::move(node));
}

// Whether the key was pressed this frame: among the window's key events, or
// in the toolkit's key state.
bool pressed(ImGuiKey key, int window_key) {
    // Passing false turns off key repeat, so a held key counts once.
    return input::key_pressed(window_key) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false);
}

}  // namespace

// Normalizes two corners given in any order: a=(50,80), b=(10,20) gives (10,20)-(50,80), so
// dragging up or left still yields a valid rect.
ImRect span(ImVec2 a, ImVec2 b) {
    return ImRect(ImVec2(std::min(a.x, b.x), std::min(a.y, b.y)),
                  ImVec2(std::max(a.x, b.x), std::max(a.y, b.y)));
}

// Example: 150 x 80 points at 2 pixels per point reads "300 × 160".
std::string size_readout(ImVec2 size_points, float pixels_per_point) {
    return std::to_string(physical(size_points.x, pixels_per_point)) + " \u00d7 " +
           std::to_string(physical(size_points.y, pixels_per_point));
}

// Without a selection the window gets one uniform dim. With one, four bands cover the window
// around it: full-width strips above and below, and left and right strips limited to the
// selection's height, so no area is dimmed twice. Then come a 3-point dark outline under a
// 1.5-point white one and four white handles, ten shapes in that order.
std::vector<paint::Shape> overlay_shapes(const ImRect& w, const std::optional<ImRect>& selection) {
    std::vector<paint::Shape> out;
    if (!selection) {
        out.push_back(filled(w.Min, w.Max, kDimIdle));
        return out;
    }
    const ImRect& s = *selection;
    out.push_back(filled(w.Min, ImVec2(w.Max.x, s.Min.y), kDimAround));
    out.push_back(filled(ImVec2(w.Min.x, s.Max.y), w.Max, kDimAround));
    out.push_back(filled(ImVec2(w.Min.x, s.Min.y), ImVec2(s.Min.x, s.Max.y), kDimAround));
    out.push_back(filled(ImVec2(s.Max.x, s.Min.y), ImVec2(w.Max.x, s.Max.y), kDimAround));
    out.push_back(outline(s, 3.0f, kFrameShadow));
    out.push_back(outline(s, 1.5f, theme::white(255)));
    for (ImVec2 corner : {s.Min, ImVec2(s.Max.x, s.Min.y), ImVec2(s.Min.x, s.Max.y), s.Max}) {
        paint::RectShape handle =
            filled(ImVec2(corner.x - kHandle / 2, corner.y - kHandle / 2),
                   ImVec2(corner.x + kHandle / 2, corner.y + kHandle / 2), theme::white(255));
        handle.stroke = {1.0f, kHandleEdge};
        out.push_back(handle);
    }
    return out;
}

void region_select(const ImRect& window, const std::optional<ImRect>& selection, bool window_hit_test,
                   float pixels_per_point) {
    paint::Painter painter = paint::Painter::current();
    for (paint::Shape& shape : overlay_shapes(window, selection)) painter.add(std::move(shape));

    if (selection) {
        // The readout box sits 6 points inside the selection's bottom-right corner, padded 6 by 3
        // points around the text.
        const std::string readout = size_readout(selection->GetSize(), pixels_per_point);
        text::Layout text = text::layout_line(readout, theme::Face::Mono, 11, theme::white(255));
        const ImVec2 box(text.size.x + 12, text.size.y + 6);
        const ImVec2 max(selection->Max.x - 6, selection->Max.y - 6);
        const ImRect rect(ImVec2(max.x - box.x, max.y - box.y), max);
        painter.add(filled(rect.Min, rect.Max, kReadoutFill, 5));
        text::paint(painter.draw_list(), ImVec2(rect.Min.x + 6, rect.Min.y + 3), text);
        record_label(readout, rect);
    }

    const char* hint = window_hit_test ? kHintWindows : kHintScreen;
    text::Layout text = text::layout_line(hint, theme::Face::Medium, 13, theme::white(255));
    const ImVec2 pill(text.size.x + 32, text.size.y + 14);
    const float left = window.Min.x + (window.GetWidth() - pill.x) / 2;
    const ImRect rect(ImVec2(left, window.Min.y + kHintTop),
                      ImVec2(left + pill.x, window.Min.y + kHintTop + pill.y));
    // A radius of half the pill's height rounds its ends fully; it is clamped because the corner
    // field is a byte.
    const auto corner = static_cast<std::uint8_t>(std::clamp(std::round(pill.y / 2), 0.0f, 255.0f));
    paint::RectShape back = filled(rect.Min, rect.Max, kHintFill, corner);
    back.stroke = {1.0f, kHintEdge};
    painter.add(back);
    text::paint(painter.draw_list(), ImVec2(rect.Min.x + 16, rect.Min.y + 7), text);
    record_label(hint, rect);
}

void select_viewport(SelectState& state, const std::optional<assets::Texture>& frozen, ImVec2 size,
                     bool window_hit_test, float pixels_per_point) {
    // window_rect is stored first, so the caller has it even when the frame ends without a result.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    state.window_rect = ImRect(origin, ImVec2(origin.x + size.x, origin.y + size.y));
    const ImRect& w = state.window_rect;
    paint::Painter painter = paint::Painter::current();
    if (frozen && frozen->id != nullptr) {
        paint::ImageShape picture;
        picture.texture = frozen->id;
        picture.rect = w;
        painter.add(picture);
    }

    // The button covers the whole area, catches both mouse buttons, and is at least 1 by 1 even
    // for an empty size.
    ImGui::InvisibleButton("select", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    ImGui::SetItemDefaultFocus();
    ImGuiIO& io = ImGui::GetIO();
    const bool pointer_known = ImGui::IsMousePosValid(&io.MousePos);

    // A drag begins only once the active button is dragged with the left mouse button; its start
    // is where the press happened, not the current pointer.
    if (!state.drag && active && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && pointer_known)
        state.drag = SelectState::Drag{io.MouseClickedPos[ImGuiMouseButton_Left], io.MousePos};
    std::optional<ImRect> selection;
    if (state.drag) {
        // While the pointer position is unknown, the last known position is kept.
        if (pointer_known) state.drag->current = io.MousePos;
        selection = span(state.drag->start, state.drag->current);
    }

    region_select(w, selection, window_hit_test, pixels_per_point);

    const bool released = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    const bool drag_stopped = state.drag && (released || !ImGui::IsMouseDown(ImGuiMouseButton_Left));
    // A click is a left release with no drag in progress and no movement past the threshold,
    // either over the area or on the button just deactivated.
    const bool click = !state.drag && released && (hovered || ImGui::IsItemDeactivated()) &&
                       !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
    // Checks run in priority order: Escape or a right release over the area cancels, even
    // mid-drag; then Enter or a click picks the whole window; then a finished drag.
    if (pressed(ImGuiKey_Escape, input::kEscapeKey) ||
        (hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right))) {
        state.cancelled = true;
        state.drag.reset();
    } else if (pressed(ImGuiKey_Enter, input::kEnterKey) ||
               pressed(ImGuiKey_KeyPadEnter, input::kKeypadEnterKey) || click) {
        state.selected = Selected{w};
        state.drag.reset();
    } else if (drag_stopped) {
        // A drag narrower or shorter than kMinSelection falls back to the whole window instead of
        // a tiny region.
        const bool big =
            selection && selection->GetWidth() >= kMinSelection && selection->GetHeight() >= kMinSelection;
        state.selected = Selected{big ? *selection : w};
        state.drag.reset();
    }
}

}  // namespace ui::select
