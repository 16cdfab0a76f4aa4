#include "ui/components/keyboard_focus.h"

#include <algorithm>
#include <vector>

namespace components {

namespace {

// A field asked for the keyboard, per toolkit context.
struct Asked {
    ImGuiContext* context = nullptr;
    ImGuiID field = 0;
    int frame = 0;
};

std::vector<Asked>& asked() {
    static std::vector<Asked> list;
    return list;
}

}  // namespace

void focus_field(ImGuiID field) {
    ImGui::SetKeyboardFocusHere();
    ImGuiContext* context = ImGui::GetCurrentContext();
    auto& list = asked();
    std::erase_if(list, [&](const Asked& a) { return a.context == context; });
    list.push_back({context, field, ImGui::GetFrameCount()});
}

void after_new_frame() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    auto& list = asked();
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const Asked& a) { return a.context == context; });
    if (it == list.end()) return;
    // The keyboard lands over the next frames (the item first, then its
    // activation); the hover stays on through them.
    if (context->NavId == it->field) context->NavDisableMouseHover = false;
    if (ImGui::GetFrameCount() > it->frame + 3) list.erase(it);
}

KeepPress::KeepPress(ImGuiID field) : field_(field) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveId == 0 || g.ActiveId == field || g.ActiveIdSource != ImGuiInputSource_Mouse) return;
    held_ = g.ActiveId;
    window_ = g.ActiveIdWindow;
    source_ = g.ActiveIdSource;
    button_ = g.ActiveIdMouseButton;
}

bool KeepPress::give_back() const {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (held_ == 0 || g.ActiveId != field_ || button_ < 0 || !ImGui::IsMouseDown(button_)) return false;
    ImGui::SetActiveID(held_, window_);
    g.ActiveIdSource = source_;
    g.ActiveIdMouseButton = button_;
    return true;
}

}  // namespace components
