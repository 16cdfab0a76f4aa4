#include "ui/components/response.h"

#include "ui/theme/color.h"

namespace components {

bool layout_disabled() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return (g.CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
}

Response interact(ImGuiID id, const ImRect& rect, bool sense) {
    Response r;
    r.id = sense ? id : 0;
    r.rect = rect;
    r.enabled = !layout_disabled();
    ImGui::ItemSize(rect);
    if (!ImGui::ItemAdd(rect, sense ? id : 0)) return r;
    if (!sense) {
        r.hovered = ImGui::IsItemHovered();
        return r;
    }
    bool hovered = false, held = false;
    r.clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held);
    r.hovered = hovered;
    r.pressed = held;
    r.secondary_clicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    r.focused = g.NavId == id && !g.NavDisableHighlight;
    return r;
}

Response allocate(ImGuiID id, ImVec2 size, bool sense) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    return interact(id, ImRect(pos, ImVec2(pos.x + size.x, pos.y + size.y)), sense);
}

ImGuiID make_id(std::string_view text) { return ImGui::GetID(text.data(), text.data() + text.size()); }

ImGuiID auto_id(std::string_view kind) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID seed = window->IDStack.back();
    // The count of this layout, kept in the window's storage with the frame it belongs to.
    const ImGuiID frame_key = ImHashStr("##auto-id-frame", 0, seed);
    const ImGuiID count_key = ImHashStr("##auto-id-count", 0, seed);
    ImGuiStorage& store = window->StateStorage;
    if (store.GetInt(frame_key, -1) != g.FrameCount) {
        store.SetInt(frame_key, g.FrameCount);
        store.SetInt(count_key, 0);
    }
    const int n = store.GetInt(count_key, 0);
    store.SetInt(count_key, n + 1);
    const ImGuiID base = ImHashData(kind.data(), kind.size(), seed);
    return ImHashData(&n, sizeof n, base);
}

void focus_outline(ImDrawList* list, const ImRect& rect, float corner, bool outside) {
    // The toolkit strokes a 1-point rectangle just inside the corners it is
    // given: grown by 3 the line lies outside the rectangle grown by 2, grown
    // by 2 it lies inside it.
    ImRect at = rect;
    at.Expand(outside ? 3.0f : 2.0f);
    list->AddRect(at.Min, at.Max, theme::to_imgui(theme::kAccent), corner, 0, 1.0f);
}

}  // namespace components
