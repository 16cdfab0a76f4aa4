/*
 * Keeps tooltips and popups within the display, less kEdgeMargin on every side. tooltip wraps its
 * text to a width taken from that room. keep_popup_inside runs before BeginPopup: it tightens the
 * size constraint, then finds the popup's window from the last frame and moves the next position
 * inside. ListStyle pushes four style variables and one colour, and its destructor pops the same
 * counts.
 */
#include "ui/components/popup_place.h"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

namespace components {

namespace {

constexpr float kRowHeight = 24;
constexpr float kListPadding = 6;

ImVec2 room() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Example: a 800×600 display gives 788×588; a display smaller than the margins still gives at
    // least 1.
    return ImVec2(std::max(display.x - 2 * kEdgeMargin, 1.0f), std::max(display.y - 2 * kEdgeMargin, 1.0f));
}

// The one coordinate of a box of `size` starting at `at`, moved to lie
// within [kEdgeMargin, kEdgeMargin + room].
float inside(float at, float size, float room) {
    // Example: at 700, size 200, room 788 gives at most 6+788−200 = 594. A box wider than the room
    // is pinned to the margin at 6.
    return std::clamp(at, kEdgeMargin, std::max(kEdgeMargin, kEdgeMargin + room - size));
}

}  // namespace

float tooltip_wrap_width() {
    // The tooltip's own padding on both sides comes on top of its text.
    const float padding = 2 * ImGui::GetStyle().WindowPadding.x;
    // The width is capped at thirty font heights. Example: font 16, room 788, padding 16 gives
    // min(772, 480) = 480.
    return std::clamp(room().x - padding, 1.0f, ImGui::GetFontSize() * 30.0f);
}

void tooltip(std::string_view text) {
    const float wrap = tooltip_wrap_width();
    ImGui::BeginTooltip();
    // The wrap position is measured from the tooltip's own cursor, so the text runs at most `wrap`
    // wide.
    ImGui::PushTextWrapPos(ImGui::GetCursorPos().x + wrap);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void keep_popup_inside(ImGuiID id) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) return;
    const ImVec2 space = room();
    // No taller nor wider than the window: a longer list scrolls.
    ImGuiNextWindowData& next = g.NextWindowData;
    // A constraint the caller set is tightened, not replaced; the minimum width is capped too, so
    // it cannot exceed the room.
    if ((next.Flags & ImGuiNextWindowDataFlags_HasSizeConstraint) != 0) {
        next.SizeConstraintRect.Max.x = std::min(next.SizeConstraintRect.Max.x, space.x);
        next.SizeConstraintRect.Max.y = std::min(next.SizeConstraintRect.Max.y, space.y);
        next.SizeConstraintRect.Min.x = std::min(next.SizeConstraintRect.Min.x, space.x);
    } else {
        ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), space);
    }
    char name[20];
    // This is the name the toolkit gives a popup's window; that window holds the size it was last
    // drawn at.
    ImFormatString(name, IM_ARRAYSIZE(name), "##Popup_%08x", id);
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    // On the first frame the window does not exist yet, or has no size, so only the size cap
    // applies.
    if (window == nullptr || window->Size.x <= 0 || window->Size.y <= 0) return;
    const ImVec2 size(std::min(window->Size.x, space.x), std::min(window->Size.y, space.y));
    ImVec2 at = window->Pos;
    if ((next.Flags & ImGuiNextWindowDataFlags_HasPos) != 0)
        at = ImVec2(next.PosVal.x - next.PosPivotVal.x * size.x, next.PosVal.y - next.PosPivotVal.y * size.y);
    const ImVec2 kept(inside(at.x, size.x, space.x), inside(at.y, size.y, space.y));
    // The position is set again whenever the caller set one, since kept is a top-left corner and
    // this call resets the pivot to 0.
    if (kept.x != at.x || kept.y != at.y || (next.Flags & ImGuiNextWindowDataFlags_HasPos) != 0)
        ImGui::SetNextWindowPos(kept, ImGuiCond_Always);
}

void keep_popup_inside(const char* str_id) { keep_popup_inside(ImGui::GetID(str_id)); }

bool list_row(const char* label, bool selected) {
    // Width 0 lets the row span the list; the height is fixed at kRowHeight.
    return ImGui::Selectable(label, selected, 0, ImVec2(0, kRowHeight));
}

ListStyle::ListStyle() {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kListPadding, kListPadding));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 2));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 7);
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0, 0.5f));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, IM_COL32(35, 35, 37, 250));
}

ListStyle::~ListStyle() {
    ImGui::PopStyleColor();
    // Pops the four style variables pushed in the constructor, after the single colour.
    ImGui::PopStyleVar(4);
}

}  // namespace components
