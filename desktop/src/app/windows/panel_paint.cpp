#include "app/windows/panel_paint.h"

#include <imgui.h>

#include <algorithm>
#include <variant>

#include "app/windows/geometry.h"
#include "ui/input/frame_input.h"
#include "ui/panel/panel_body.h"

namespace app::windows {

namespace {

constexpr int kEscapeKey = 256;  // the window system's Escape

bool plain_escape(const input::Event& event) {
    const auto* press = std::get_if<input::KeyPress>(&event);
    return press != nullptr && press->key == kEscapeKey && !press->repeat && !press->alt && !press->ctrl &&
           !press->shift && !press->super;
}

// The panel shows one of the lists, or nothing.
bool list_or_nothing(const std::optional<model::View>& view) {
    return !view || *view == model::View::Inbox || *view == model::View::Agents;
}

}  // namespace

Action panel_escape_action(const model::Model& model) {
    if (model.dictation_offer && !model.dictation_offer->point_ask)
        return Action::AnswerDictationOffer{false};
    if (model.launch_preview && list_or_nothing(model.panel)) return Action::CloseLaunch{};
    if (model.chat && list_or_nothing(model.panel)) return Action::ClearLaunchPreview{};
    return Action::SetView{std::nullopt};
}

bool take_escape_key() {
    bool taken = false;
    if (input::FrameInput* frame = input::current()) {
        auto& events = frame->events();
        auto found = std::find_if(events.begin(), events.end(), plain_escape);
        if (found != events.end()) {
            events.erase(found);
            taken = true;
        }
    }
    if (ImGui::GetCurrentContext() == nullptr) return taken;
    ImGuiIO& io = ImGui::GetIO();
    const int key = ImGui::GetKeyIndex(ImGuiKey_Escape);
    if (key < 0 || key >= IM_ARRAYSIZE(io.KeysDown)) return taken;
    // Without a recorded event list the toolkit's own key state decides.
    if (input::current() == nullptr)
        taken = ImGui::IsKeyPressed(key, false) && !io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper;
    if (taken) {
        io.KeysDown[key] = false;
        io.KeysDownDuration[key] = -1.0f;
    }
    return taken;
}

float paint_panel_window(ui::ScreenContext& ctx, float max_height) {
    if (take_escape_key()) ctx.actions.push_back(panel_escape_action(ctx.model));
    const float top = ImGui::GetCursorPosY();
    ui::panel_body(ctx, kPanelWidth, max_height);
    return std::max(0.0f, ImGui::GetCursorPosY() - top);
}

}  // namespace app::windows
