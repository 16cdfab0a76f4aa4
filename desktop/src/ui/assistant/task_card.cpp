/*
 * Draws the framed card of one Ask turn's task and a right-aligned holder for the panel's close
 * button. task_card finds the task's agent, lets task_messages pick the messages to show, and
 * hands them with the turn to the status view inside a frame scoped by the turn id.
 * close_button_row places its button from the width it stored in the toolkit's state storage on
 * the last frame.
 */
#include "ui/assistant/task_card.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/assistant/task_messages.h"
#include "ui/components/frame.h"

namespace ui::assistant {

void task_card(ScreenContext& ctx, std::uint64_t turn_id, const model::TaskLink& task, bool follow,
               const TaskStatusView& status_view) {
    const model::Agent* agent = task.find_agent(ctx.model.agents);
    const std::vector<model::ChatMessage> shown =
        shown_task_messages(task, task_source(task, agent, ctx.model.chat, follow));
    // The turn id as the id scope keeps widgets of different turns' cards apart; it is truncated
    // to int.
    ImGui::PushID(static_cast<int>(turn_id));
    {
        // The frame closes when this scope ends, before PopID.
        components::Frame frame(
            components::FrameStyle{{10, 10, 10, 10}, theme::black(46), theme::white(26), 12});
        if (status_view) status_view(ctx, TaskStatusArgs{shown, turn_id, agent, follow, &task});
    }
    ImGui::PopID();
}

void close_button_row(const std::function<void()>& close_button) {
    ImGui::PushID("close-button-row");
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID width_key = ImGui::GetID("width");
    const float last_width = storage->GetFloat(width_key, 0);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::BeginGroup();
    // Right-aligned from last frame's width; on the first frame that width is 0, so the button
    // starts at the right edge and moves into place on the next frame.
    const float x = at.x + std::max(avail - last_width, 0.0f);
    ImGui::SetCursorScreenPos(ImVec2(x, at.y));
    if (close_button) close_button();
    ImGui::EndGroup();
    // Stores the drawn width for the next frame's placement.
    storage->SetFloat(width_key, std::max(ImGui::GetItemRectMax().x - x, 0.0f));
    ImGui::PopID();
}

}  // namespace ui::assistant
