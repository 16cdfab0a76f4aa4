// The card that answers an agent's own prompt: a permission request, a
// finished plan, or one or more multiple-choice questions. It returns the
// answer chosen in this frame; its host queues it.
//
// Threads: the UI thread, inside a frame.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/agents/agent.h"
#include "model/agents/answer.h"
#include "model/view_model.h"
#include "ui/panel/screen_context.h"
#include "ui/theme/color.h"

namespace ui::cards {

enum class QuestionForm { Permission, Plan, Choice };

// The form by questionKind: "plan", "choice", anything else permission.
QuestionForm question_form(const model::Agent& agent);

// The status line under an answered card.
struct StatusText {
    std::string text;
    theme::Rgba color;
};
StatusText question_status(std::optional<model::AnswerDelivery> delivery);

std::optional<model::AgentAnswer> question_card(ScreenContext& ctx, const model::Agent& agent,
                                                std::string_view prompt_id,
                                                const std::optional<model::AgentAnswer>& recorded,
                                                std::optional<int> number_pick,
                                                std::optional<model::AnswerDelivery> delivery);

// "Show full request" and the request below it while open.
void request_detail(ScreenContext& ctx, const model::Agent& agent);

}  // namespace ui::cards
