/*
 * Fills a task card's frame: the chosen messages as chat bubbles, the agent's question box or the
 * launch's inbox card, a status line and a row naming where the task went. task_status is the
 * status view task_card runs; it treats args.follow as "newest turn", which alone gets the live
 * controls: an interactive card, an answerable question and Try again. status_line reduces the
 * task and agent to one line and a look, or none, read in a fixed order of precedence.
 */
#include "ui/assistant/task_status.h"

#include <imgui.h>

#include "model/agents/kinds.h"
#include "ui/a11y/recorder.h"
#include "ui/cards/question_box.h"
#include "ui/cards/task_cards.h"
#include "ui/chat/bubble_key.h"
#include "ui/chat/chat_view.h"
#include "ui/components/agent_logo.h"
#include "ui/components/ages.h"
#include "ui/components/buttons.h"
#include "ui/components/frame.h"
#include "ui/components/popup_place.h"
#include "ui/components/spinner.h"
#include "ui/components/text.h"

namespace ui::assistant {

namespace {

using Look = StatusLine::Look;
using model::AgentState;
using theme::Face;

constexpr theme::Rgba kGrey = theme::white(140);

constexpr std::string_view kWorking = "Working on it…";

// The 10-point spinner is centred on the text's height: text 14 tall puts it 2 points down; the
// text keeps the row's top.
void busy_line(std::string_view text, const Environment& env) {
    ImGui::BeginGroup();
    components::ItemSpacing row(6);
    const float height = components::text_size_regular(text).y;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + std::max(0.0f, (height - 10) / 2)));
    components::paint_spinner(10, kGrey, env);
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y));
    components::label_str(text, 11, Face::Regular, kGrey);
    ImGui::EndGroup();
}

// The first launch recorded for that agent, or null.
const model::CardLaunch* launch_for(const model::Model& m, const std::string& agent_id) {
    for (const model::CardLaunch& launch : m.launches)
        if (launch.agent_id == agent_id) return &launch;
    return nullptr;
}

// A grey text on the row; a hover text when given.
components::Response row_text(std::string_view text, std::string_view tip = {}) {
    components::Response r = components::label_str(text, 10.5f, Face::Regular, kGrey);
    if (!tip.empty() && ImGui::IsItemHovered()) components::tooltip(tip);
    return r;
}

}  // namespace

std::optional<StatusLine> status_line(const model::TaskLink& task, const model::Agent* agent, bool newest,
                                      const std::optional<model::HarnessStatus>& harness) {
    // Precedence: a delivery error first, then a pending sign-in, then the agent's state, then a
    // terminal run, then a task not yet started; anything else is closed.
    if (task.error)
        return StatusLine{
            std::string(task.sent ? "Couldn't send it" : "Couldn't start it") + ": " + *task.error,
            Look::Error};
    // A sign-in note gives way once the agent is working.
    if (task.sign_in && (agent == nullptr || agent->state != AgentState::Working))
        return StatusLine{
            model::agent_display_name(task.kind) +
                " needs you to sign in first. It's open in a terminal window: sign in there and "
                "it starts on this.",
            Look::Amber};
    if (agent != nullptr) {
        switch (agent->state) {
            case AgentState::Waiting: return StatusLine{"Finished its turn. Reply below if there's more."};
            case AgentState::Idle: return StatusLine{"Open, but not working on anything."};
            case AgentState::NeedsInput:
                // No line when the agent's question can be answered in the card; the question box
                // shows it.
                if (agent->can_answer_question()) return std::nullopt;
                return StatusLine{"Needs your answer. Reply below.", Look::Amber};
            case AgentState::Unknown: return StatusLine{"Running."};
            case AgentState::Working: return StatusLine{std::string(kWorking), Look::Busy};
        }
    }
    if (task.in_terminal) return StatusLine{"Running in a Terminal window."};
    if (!task.agent_id && task.transcript.empty()) {
        // A task with no agent and no transcript shows a starting line only on the newest turn;
        // older ones show none.
        if (!newest) return std::nullopt;
        if (task.kind == "vesmark" && harness && harness->status == model::HarnessState::Installing)
            return StatusLine{"Setting up Vesmark. The first time takes a few minutes…", Look::Busy};
        return StatusLine{"Getting started…", Look::Busy};
    }
    return StatusLine{"Closed. It isn't running anymore."};
}

std::vector<std::string> message_salts(std::uint64_t turn_id, std::span<const model::ChatMessage> messages) {
    std::vector<std::string> salts = chat::bubble_keys(messages);
    // The turn id prefix keeps bubble keys apart when one message shows in several turns' cards.
    for (std::string& s : salts) s = "task-" + std::to_string(turn_id) + "-" + s;
    return salts;
}

void send_state(ScreenContext& ctx, const model::TaskLink& task, const model::Agent* agent) {
    ImGui::BeginGroup();
    components::ItemSpacing row(5);
    components::agent_logo(ctx.images, task.kind, 12);
    const std::string name = model::agent_display_name(task.kind);
    const std::string tip = name + " in " + components::path_file_name(task.folder, ctx.env.home);
    ImGui::SameLine();
    // The handle once a prompt was sent to a found agent, else the agent kind's display name; the
    // hover names the folder.
    row_text(agent != nullptr && task.sent ? "@" + agent->handle : name, tip);
    if (task.sent) {
        ImGui::SameLine();
        row_text("·");
        ImGui::SameLine();
        // Delivery text when known, else Sending….
        row_text(task.delivery ? std::string_view(*task.delivery) : std::string_view("Sending…"));
    }
    if (agent != nullptr) {
        ImGui::SameLine();
        row_text("·");
        ImGui::SameLine();
        const components::Response open =
            components::link_button("Open agent ↗", 10.5f, Face::Regular, kGrey);
        if (open.hovered) components::tooltip("Open @" + agent->handle + "'s full session");
        if (open.clicked) ctx.actions.push_back(app::Action::FocusAgent{agent->id});
    }
    ImGui::EndGroup();
}

void task_status(ScreenContext& ctx, const TaskStatusArgs& args) {
    if (args.task == nullptr) return;
    const model::TaskLink& task = *args.task;
    const bool newest = args.follow;
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::BeginGroup();
    components::ItemSpacing column(8);
    ImGui::Dummy(ImVec2(width, 0));  // the body spans the card

    // 1. The agent's messages.
    const std::vector<std::string> salts = message_salts(args.turn_id, args.messages);
    for (std::size_t i = 0; i < args.messages.size(); ++i)
        chat::message_bubble(ctx, args.messages[i], salts[i]);

    // 2. The agent's question, or the task's inbox card.
    bool question_box = false;
    if (args.agent != nullptr && args.agent->can_answer_question()) {
        chat::agent_question_box(ctx, *args.agent, newest);
        question_box = true;
    }
    const std::optional<std::string> key =
        args.agent != nullptr ? std::optional<std::string>(args.agent->id) : task.agent_id;
    if (key) {
        if (const model::CardLaunch* launch = launch_for(ctx.model, *key)) {
            // The card is live only on the newest turn and when no question box is already asking
            // for input.
            const bool interactive = newest && !question_box;
            ImGui::BeginDisabled(!interactive);
            cards::card_view(ctx, *launch, interactive);
            ImGui::EndDisabled();
        }
    }

    // 3. Where the task stands.
    if (auto line = status_line(task, args.agent, newest, ctx.model.harness)) {
        switch (line->look) {
            case Look::Plain: components::label(line->text, 11, Face::Regular, kGrey); break;
            case Look::Amber: components::label(line->text, 11, Face::Regular, theme::kAccent); break;
            case Look::Busy: busy_line(line->text, ctx.env); break;
            case Look::Error:
                components::label(line->text, 11.5f, Face::Regular, theme::kError);
                // Retrying is offered only on the newest turn; it redelivers this turn's task.
                if (newest &&
                    components::link_button("Try again", 11, Face::Semibold, theme::white(255)).clicked)
                    ctx.actions.push_back(app::Action::DeliverTask{args.turn_id});
                break;
        }
    }

    // 4. Who it went to.
    send_state(ctx, task, args.agent);
    ImGui::EndGroup();
}

}  // namespace ui::assistant
