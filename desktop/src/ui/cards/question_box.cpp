/*
 * Hosts an agent's open prompt. It looks up any recorded answer and delivery state by prompt id
 * and routes a number key to the card. It then draws question_card inside a tinted frame and turns
 * a fresh answer into an AnswerAgent action.
 */
#include "ui/cards/question_box.h"

#include "ui/cards/number_keys.h"
#include "ui/cards/question_card.h"
#include "ui/components/frame.h"

namespace ui::chat {

void agent_question_box(ScreenContext& ctx, const model::Agent& agent, bool number_keys) {
    if (!agent.prompt_id) return;
    const std::string& prompt = *agent.prompt_id;
    std::optional<model::AgentAnswer> recorded;
    if (auto found = ctx.model.answered.find(prompt); found != ctx.model.answered.end())
        recorded = found->second;
    std::optional<model::AnswerDelivery> delivery;
    if (auto found = ctx.model.answer_delivery.find(prompt); found != ctx.model.answer_delivery.end())
        delivery = found->second;

    std::optional<int> pick;
    // The hint is drawn only while number keys are allowed and nothing is recorded; a key is taken
    // only while the hint holds focus.
    if (number_keys && !recorded && cards::number_keys_hint(prompt)) {
        if (auto press = question::number_key_pressed()) {
            question::take_number_key(*press);
            pick = press->option;
        }
    }
    components::FrameStyle box;
    box.margins = {10, 10, 10, 10};
    box.fill = theme::at_alpha(theme::kAccent, 26);
    box.stroke = theme::at_alpha(theme::kAccent, 56);
    box.corner = 12;
    std::optional<model::AgentAnswer> answer;
    {
        // The frame is scoped so that it closes around the card before the action is queued.
        components::Frame frame(box);
        answer = cards::question_card(ctx, agent, prompt, recorded, pick, delivery);
    }
    // An answer returned while one is already recorded is dropped. A new answer also clears the
    // prompt's pending multi-question picks.
    if (answer && !recorded) {
        ctx.ui.pending_picks.erase(prompt);
        ctx.actions.push_back(app::Action::AnswerAgent{agent.id, prompt, *answer});
    }
}

}  // namespace ui::chat
