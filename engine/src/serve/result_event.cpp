/*
 * Turns delivery outcomes into result events and checks whether an agent can take a reply.
 * result_event writes type and requestId, then lets the outcome's variant add ok and its other
 * keys. result_callback wraps that in a DeliveryReply that writes to a sink. resolve_agent finds
 * the agent by id, builds its prompt target and returns either the agent or the refusal as a
 * failed outcome.
 */
#include "serve/result_event.h"

#include <fmt/format.h>

namespace serve {

namespace {

// A visitor with one overload per outcome kind; each writes ok, and every kind except Done also
// adds the keys that explain it.
struct OutcomeKeys {
    runtime::EngineEvent& ev;

    void operator()(const DeliveryOutcome::Done&) { ev["ok"] = true; }
    void operator()(const DeliveryOutcome::Queued&) {
        ev["ok"] = true;
        ev["delivery"] = "queued";
        ev["message"] = "Queued in Vesmark";
    }
    void operator()(const DeliveryOutcome::Failed& f) {
        ev["ok"] = false;
        ev["error"] = f.code;
        ev["message"] = f.message;
    }
    void operator()(const DeliveryOutcome::Uncertain& u) {
        ev["ok"] = false;
        // An uncertain outcome counts as not ok, with a message that wraps the detail and advises
        // checking before resending.
        ev["error"] = std::string(kUncertain);
        ev["message"] =
            fmt::format("Not sure it went in: {}. Check the terminal before sending again.", u.detail);
    }
    void operator()(const DeliveryOutcome::Bus&) {
        ev["ok"] = true;
        ev["delivery"] = "bus";
        ev["message"] = "Sent through Vesmark Bus";
    }
};

}  // namespace

runtime::EngineEvent result_event(std::string_view name, std::string_view request_id,
                                  const DeliveryOutcome& outcome) {
    runtime::EngineEvent ev = runtime::EngineEvent::object();
    ev["type"] = std::string(name);
    ev["requestId"] = std::string(request_id);
    std::visit(OutcomeKeys{ev}, outcome.v);
    return ev;
}

DeliveryReply result_callback(std::string name, std::string request_id, EventSink sink) {
    return DeliveryReply([name = std::move(name), id = std::move(request_id),
                          sink = std::move(sink)](DeliveryOutcome outcome) {
        // An empty sink makes the callback do nothing.
        if (sink) sink(result_event(name, id, outcome));
    });
}

DeliveryOutcome refusal_outcome(model::Refusal refusal) {
    return {DeliveryOutcome::Failed{std::move(refusal.message), std::move(refusal.code)}};
}

const model::Agent* find_agent(const std::vector<model::Agent>& agents, std::string_view agent_id) {
    // Returns the first agent with the id; the pointer stays valid only while the vector is
    // unchanged.
    for (const model::Agent& a : agents)
        if (a.id == agent_id) return &a;
    return nullptr;
}

model::PromptTarget prompt_target(const model::Agent& agent) {
    model::PromptTarget t;
    // An agent is reachable only when it can reply and also has a route.
    t.reachable = agent.can_reply && !agent.route.is_none();
    t.question_kind = agent.question_kind;
    t.prompt_id = agent.prompt_id;
    if (agent.choices) {
        t.offers_always = agent.choices->always.has_value();
        for (const model::ChoiceQuestion& q : agent.choices->questions)
            t.questions.push_back({q.options.size(), q.multi_select});
    }
    return t;
}

std::variant<const model::Agent*, DeliveryOutcome> resolve_agent(const std::vector<model::Agent>& agents,
                                                                 std::string_view agent_id) {
    const model::Agent* agent = find_agent(agents, agent_id);
    std::optional<model::PromptTarget> target;
    if (agent) target = prompt_target(*agent);
    // An unknown id passes a null target, so check_reachable also decides the refusal for a
    // missing agent.
    if (auto refusal = model::check_reachable(target ? &*target : nullptr, agent_id))
        return refusal_outcome(std::move(*refusal));
    return agent;
}

}  // namespace serve
