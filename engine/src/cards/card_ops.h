// The serving engine's handler of one card operation, as a launched agent's
// `cards-mcp` sends it over the card pipe: checks the launch's key, refuses
// most operations while app access is paused, performs the operation on
// cards.db and gives the reply object (the pipe adds "ok").
//
// Replies: {} for hello, ack, cancel, status, steps and stepDone;
// {"card": id} for guide, ask, handOff, suggestRoutine and result;
// {"state", "answer"} for wait, or {"state": "waiting"} when it ran out.
//
// Threads: one per connection; the store lock serialises the statements and
// is never held while wait sleeps.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

#include "cards/cards_db.h"
#include "common/json/writer.h"
#include "common/result.h"
#include "model/card_op.h"

namespace cards {

// How long one wait holds at most.
inline constexpr std::chrono::milliseconds kWaitHold{5000};

// Performs `op` for the launch presented with `key`.
pv::Result<pv::json::Sorted> handle_op(CardStore& store, std::string_view launch, std::string_view key,
                                       const model::Op& op);

// The computer's IANA time-zone name, or the empty text.
std::string local_time_zone();

// The step list stored in launches.steps: an array, else empty.
pv::json::Sorted parse_steps(const std::optional<std::string>& text);

}  // namespace cards
