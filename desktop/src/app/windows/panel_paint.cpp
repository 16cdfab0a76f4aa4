#include "app/windows/panel_paint.h"

#include <imgui.h>

#include <algorithm>
#include <variant>

#include "app/windows/geometry.h"
#include "ui/components/popup_layer.h"
#include "ui/input/frame_input.h"
#include "ui/panel/panel_body.h"

namespace app::windows {

namespace {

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

bool take_escape_key() { return components::take_escape(); }

float paint_panel_window(ui::ScreenContext& ctx, float max_height) {
    // A drop-down list or a row's menu open in the panel is its topmost layer.
    if (take_escape_key() && !components::escape_closes_popup())
        ctx.actions.push_back(panel_escape_action(ctx.model));
    const float top = ImGui::GetCursorPosY();
    ui::panel_body(ctx, kPanelWidth, max_height);
    return std::max(0.0f, ImGui::GetCursorPosY() - top);
}

}  // namespace app::windows
