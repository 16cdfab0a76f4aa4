// Answering what agents asked: a card of the task tools (`card.answer`), a
// question in an agent's own terminal (`answer`) and a reply written in an
// agent's chat (`reply`, or the paste path when the engine cannot type into
// its terminal). Each checks itself against the current model, sends one
// request and records what stops a second answer to the same thing; the
// engine results clear the records (engine_results.cpp).
//
// Threads: the UI thread.
#include "app/app.h"
#include "app/helpers.h"
#include "common/json/reader.h"
#include "common/json/writer.h"

namespace app {

using pv::json::Value;

namespace {

constexpr const char* kEngineNotRunning = "Pyrvane's engine isn't running. Try again in a moment.";

// A record's JSON form as a request value; a writer's output always reads.
Value as_value(const pv::json::Sorted& sorted) {
    auto read = pv::json::parse(pv::json::compact(sorted));
    if (!read.ok()) std::abort();
    return std::move(*read);
}

bool card_is_waiting(const std::vector<model::CardLaunch>& launches, const std::string& card_id) {
    for (const model::CardLaunch& launch : launches)
        for (const model::Card& card : launch.cards)
            if (card.id == card_id && card.state == "waiting") return true;
    return false;
}

}  // namespace

void App::answer_card(const std::string& card_id, std::int64_t revision, const model::CardAnswer& answer) {
    if (!card_is_waiting(model.launches, card_id)) return;
    if (model.card_sending.contains(card_id)) return;
    model.card_errors.erase(card_id);
    auto id = send_request(Value::object({{"type", Value::string("card.answer"), {}},
                                          {"cardId", Value::string(card_id), {}},
                                          {"revision", Value::i64(revision), {}},
                                          {"answer", as_value(answer.to_value()), {}}}));
    if (!id) {
        model.card_errors[card_id] = kEngineNotRunning;
        return;
    }
    model.card_sending.insert(card_id);
}

void App::answer_agent(const std::string& agent_id, const std::string& prompt_id,
                       const model::AgentAnswer& answer) {
    const model::Agent* agent = model::agent_by_id(model.agents, agent_id);
    if (agent == nullptr) return;
    // A prompt answered or replaced since the question was drawn gets nothing.
    if (!agent->can_answer_question() || agent->prompt_id != prompt_id) return;
    if (model.answered.contains(prompt_id)) return;
    auto id = send_request(Value::object({{"type", Value::string("answer"), {}},
                                          {"agentId", Value::string(agent_id), {}},
                                          {"promptId", Value::string(prompt_id), {}},
                                          {"answer", as_value(answer.to_value()), {}}}));
    if (!id) return;
    model.answered[prompt_id] = answer;
    model.answer_delivery[prompt_id] = model::AnswerDelivery::Sending;
    pending[*id] = pending::Answer{agent_id, prompt_id};
}

void App::reply(const std::string& agent_id) {
    if (inputs.drafts.recipient != agent_id || model.sending) return;
    auto draft = inputs.drafts.drafts.find(agent_id);
    if (draft == inputs.drafts.drafts.end()) return;
    std::string text = trim_white_space(draft->second.text);
    const std::uint64_t revision = draft->second.revision;
    if (text.empty()) return;
    const model::Agent* agent = model::agent_by_id(model.agents, agent_id);
    if (agent == nullptr) return;

    if (agent->can_reply) {
        auto id = send_request(Value::object({{"type", Value::string("reply"), {}},
                                              {"agentId", Value::string(agent_id), {}},
                                              {"text", Value::string(text), {}}}));
        if (!id) return;
        pending[*id] = pending::Reply{agent_id, revision, std::move(text)};
        model.sending = true;
        return;
    }
    keep_dictation_for(std::nullopt);
    paste_reply(model::Agent(*agent), std::move(text));
    auto kept = inputs.drafts.drafts.find(agent_id);
    if (kept != inputs.drafts.drafts.end() && kept->second.revision == revision)
        inputs.drafts.drafts.erase(kept);
}

}  // namespace app
