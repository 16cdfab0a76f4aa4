/*
 * Escape handling split between the frame runner and a window. before_new_frame stores, per
 * toolkit context, how many popups were open. escape_closes_popup compares that count with the
 * current one to decide whether a press belonged to a popup, and closes the topmost non-modal
 * popup when the toolkit did not. take_escape removes a plain Escape so later code sees none. The
 * count has to be stored before NewFrame, before the toolkit's navigation can close a popup.
 */
#include "ui/components/popup_layer.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <variant>
#include <vector>

#include "ui/input/frame_input.h"

namespace components {

namespace {

struct Noted {
    ImGuiContext* context = nullptr;
    int popups = 0;
};

std::vector<Noted>& noted() {
    static std::vector<Noted> list;
    return list;
}

bool plain_escape(const input::Event& event) {
    const auto* press = std::get_if<input::KeyPress>(&event);
    return press != nullptr && press->key == input::kEscapeKey && !press->repeat && !press->alt &&
           !press->ctrl && !press->shift && !press->super;
}

}  // namespace

void before_new_frame() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (context == nullptr) return;
    auto& list = noted();
    const int popups = context->OpenPopupStack.Size;
    for (Noted& n : list)
        if (n.context == context) {
            n.popups = popups;
            return;
        }
    list.push_back({context, popups});
}

bool escape_closes_popup() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (context == nullptr) return false;
    const int now = context->OpenPopupStack.Size;
    int before = now;
    for (const Noted& n : noted())
        if (n.context == context) before = std::max(n.popups, now);
    // No popup was open before or now, so the press is the window's.
    if (before == 0) return false;
    // The toolkit's keyboard navigation closes the topmost popup itself on
    // Escape; when it did not (a text field had the keyboard), it is closed here.
    if (now == before) {
        const ImGuiPopupData& top = context->OpenPopupStack.back();
        if (top.Window == nullptr || (top.Window->Flags & ImGuiWindowFlags_Modal) == 0)
            ImGui::ClosePopupToLevel(now - 1, true);
    }
    return true;
}

bool take_escape() {
    bool taken = false;
    if (input::FrameInput* frame = input::current()) {
        auto& events = frame->events();
        // Only the first plain Escape is removed; repeats and presses with a modifier stay.
        auto found = std::find_if(events.begin(), events.end(), plain_escape);
        if (found != events.end()) {
            events.erase(found);
            taken = true;
        }
    }
    if (ImGui::GetCurrentContext() == nullptr) return taken;
    ImGuiIO& io = ImGui::GetIO();
    const int key = ImGui::GetKeyIndex(ImGuiKey_Escape);
    // The index is checked before it is used to write KeysDown.
    if (key < 0 || key >= IM_ARRAYSIZE(io.KeysDown)) return taken;
    // Without a recorded event list the toolkit's own key state decides.
    if (input::current() == nullptr)
        taken = ImGui::IsKeyPressed(key, false) && !io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper;
    if (taken) {
        // Clearing the down state and its duration makes IsKeyPressed report no Escape for the
        // rest of the frame.
        io.KeysDown[key] = false;
        io.KeysDownDuration[key] = -1.0f;
    }
    return taken;
}

}  // namespace components
