// The delivery body that types into agents' terminals: the prompt check by
// hook events and transcript, the screen waits around answers
// (answer_screen.h), and typing, keys and focus by route. Typing
// failures become outcomes by their kind: an uncertain one "uncertain", a
// plain one "send_failed" with the sentence and its causes.
#pragma once

#include <memory>

#include "launch/typing_error.h"
#include "serve/answer_screen.h"
#include "serve/delivery.h"
#include "serve/delivery_worker.h"
#include "serve/link_delivery.h"

namespace serve {

// Most characters a reply to an agent of the maker's canvas may have.
inline constexpr std::size_t kMaxLinkChars = 8'000;

// The line typed for an agent whose bus inbox got a message.
inline constexpr std::string_view kBusNotice =
    "I sent you a message on Vesmark Bus. Check your inbox (check_inbox) and do what it asks.";

serve::DeliveryOutcome outcome_from_error(const launch::TypingStatus& failure);

// The body of one worker; `clock` tells whether a job's deadline has passed
// and times the waits around answers on routes whose screen Pyrvane reads.
// With the core link, replies to agents on the maker's canvas go through it,
// and focus requests for agents the link lists too.
std::unique_ptr<serve::DeliveryBody> make_typing_body(const runtime::Clock& clock,
                                                      AnswerWaits waits = AnswerWaits::standard(),
                                                      std::optional<LinkRoute> link = std::nullopt);

}  // namespace serve
