// What the serve loop does for the cards service: the `cards` event, sent
// only when the list changed; the `cardResult` event of a `card.answer`; and
// the refresh and sweep after each scan.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cards/cards_db.h"
#include "model/agent.h"
#include "model/request_card.h"
#include "runtime/event_writer.h"

namespace serve {

// With a store, writes {"launches": [...], "type": "cards"} when the list's
// compact text differs from `last_text`, and keeps the new text. Without a
// store does nothing.
void send_cards(cards::CardStore* store, std::string& last_text,
                const std::function<void(const runtime::EngineEvent&)>& write_event);

// Answers the card as the person ("app") and gives the `cardResult` event;
// "Cards aren't available." without a store.
runtime::EngineEvent card_result(cards::CardStore* store, const model::requests::CardAnswer& request);

// After a scan: links open launches to the agents, then sweeps the cards.
void cards_after_scan(cards::CardStore* store, const std::vector<model::Agent>& agents);

}  // namespace serve
