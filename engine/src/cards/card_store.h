// The card store: the only code that creates cards, stores the person's
// answers, lets time run out on cards, cancels open cards, ends launches,
// looks up the terminal session a launch owns and records which watched agent
// session runs a launch.
//
// A card moves through these states (the words stored in cards.state):
//   (new)    -> waiting       create, for a card that takes an answer (ask, handOff)
//   (new)    -> shown         create, for one that takes none (result, routine)
//   waiting  -> answered      answer_card
//   waiting  -> expired       sweep_cards, 25 minutes after creation
//   waiting  -> stopped       sweep_cards, the agent's 20-second lease ran out
//   answered -> unconfirmed   sweep_cards, the lease ran out before the agent took the answer
//   waiting  -> cancelled     cancel_open_cards
//   answered -> unconfirmed   cancel_open_cards
// Each state change raises the card's revision by 1.
//
// Threads: any. Each operation runs its statements under the store lock and
// sends its signals (wake_waiters, notify_changed) after releasing it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cards/cards_db.h"
#include "common/json/writer.h"
#include "common/result.h"
#include "model/agent.h"
#include "model/request_card.h"

namespace cards {

// How long an agent counts as waiting for a card after its last wait.
inline constexpr std::int64_t kLeaseMs = 20'000;
// How long a card can be answered after it was created.
inline constexpr std::int64_t kExpiryMs = 1'500'000;
// Cards of one launch waiting at once, and cards of one launch in all.
inline constexpr std::int64_t kMaxWaitingCards = 4;
inline constexpr std::int64_t kMaxCardsPerLaunch = 200;

// Whether the text is a UUID in lower-case hyphenated form (8-4-4-4-12 hex
// digits): upper case, braces, a URN prefix or bare digits are refused.
bool is_canonical_uuid(std::string_view text);

// Creates a card under the operation id, which becomes the card's id. The
// same operation repeated (same launch, kind and body) gives the same id and
// changes nothing. Sends no signal: the caller notifies. Errors:
//   "App access is paused; no question was created."
//   "Invalid card operation id"
//   "This operation already names a different card"
//   "4 cards are already waiting for the person; wait for those first"
//   "this session has made too many cards"
// or the database's message.
pv::Result<std::string> create_card(CardStore& store, std::string_view launch, std::string_view operation_id,
                                    std::string_view kind, const pv::json::Sorted& body, bool takes_answer);

// Stores the person's answer to a waiting card at the revision they saw, then
// wakes the waiters and notifies. Holds the app-access gate shared throughout.
// Errors:
//   "App access is paused; this answer was not queued."
//   "This card isn't here any more."
//   "The agent isn't waiting for this any more."
//   "This card changed; look at it again."
//   "Your answer is too long (at most 2000 characters)"
//   "Your answer has control characters"
//   "Your answer is empty"
//   "Choose one of the options, or type an answer."
//   "Say whether you did it."
//   "This card doesn't take an answer."
// or the database's or JSON reader's message.
pv::Status answer_card(CardStore& store, std::string_view card_id, std::int64_t revision,
                       const model::CardAnswer& answer, std::string_view answered_by);

// Expires, stops and unconfirms cards whose time ran out. Whether any card
// changed; a failing statement counts as no change.
bool sweep_cards(CardStore& store);

// Cancels every waiting card and unconfirms every answered one, across all
// launches; wakes the waiters and notifies even when nothing was open.
pv::Status cancel_open_cards(CardStore& store);

// Marks the launch ended now (again, if it already was; an unknown id is no
// error) and notifies.
pv::Status end_launch(CardStore& store, std::string_view launch);

// The terminal session of an open launch. Fails with "The owned session is not
// available" for an unknown or ended launch, one without a session, or a
// database failure (its message kept as the cause).
pv::Result<std::string> owned_session(CardStore& store, std::string_view launch);

// Links each open launch that has a session to the first live agent in
// `agents` that runs in that session (its pty session, or its tmux pane on
// the "pyrvane" socket). Whether any launch changed; notifies when one did.
bool refresh_launch_agents(CardStore& store, const std::vector<model::Agent>& agents);

}  // namespace cards
