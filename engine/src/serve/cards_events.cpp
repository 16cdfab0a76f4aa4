/*
 * Connects the serve loop to the card store; every function here treats a null store as cards
 * being unavailable.
 */
#include "serve/cards_events.h"

#include "cards/card_store.h"
#include "cards/cards_list.h"

namespace serve {

void send_cards(cards::CardStore* store, std::string& last_text,
                const std::function<void(const runtime::EngineEvent&)>& write_event) {
    if (!store) return;
    pv::json::Sorted launches = cards::open_launches(*store);
    std::string text = pv::json::compact(launches);
    // Comparing compact text rather than the JSON value suppresses repeat events. last_text
    // changes only after the event has been handed to write_event.
    if (text == last_text) return;
    runtime::EngineEvent event = runtime::EngineEvent::object();
    event["launches"] = std::move(launches);
    event["type"] = "cards";
    write_event(event);
    last_text = std::move(text);
}

runtime::EngineEvent card_result(cards::CardStore* store, const model::requests::CardAnswer& request) {
    pv::Status answered =
        store ? cards::answer_card(*store, request.card_id, request.revision, request.answer, "app")
              : pv::Status(pv::Error("Cards aren't available."));
    runtime::EngineEvent event = runtime::EngineEvent::object();
    event["cardId"] = request.card_id;
    // On success the message is JSON null, so the key is present either way.
    event["message"] =
        answered.ok() ? runtime::EngineEvent(nullptr) : runtime::EngineEvent(answered.error().full_text());
    event["ok"] = answered.ok();
    event["requestId"] = request.request_id;
    event["type"] = "cardResult";
    return event;
}

void cards_after_scan(cards::CardStore* store, const std::vector<model::Agent>& agents) {
    // Both results are discarded here. The sweep runs only after the launches have been linked to
    // the current agents.
    if (!store) return;
    (void)cards::refresh_launch_agents(*store, agents);
    (void)cards::sweep_cards(*store);
}

}  // namespace serve
