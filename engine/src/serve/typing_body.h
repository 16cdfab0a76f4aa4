// The delivery body that types into agents' terminals: the prompt check by
// hook events and transcript, the screen waits around answers
// (answer_screen.h), and typing, keys and focus by route. Typing
// failures become outcomes by their kind: an uncertain one "uncertain", a
// plain one "send_failed" with the sentence and its causes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bus/send_as_person.h"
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

// Posts a message on the maker's bus as the person: (the agent's bus id, the
// text, the delivery's id, the deadline).
using BusSend = std::function<bus::BusSendOutcome(const std::string&, const std::string&, const std::string&,
                                                  runtime::Clock::time_point)>;

// The body of one worker; `clock` tells whether a job's deadline has passed
// and times the waits around answers on routes whose screen Pyrvane reads.
// A `send` to an agent with a bus id goes through `bus_send` (empty:
// bus::send_as_person); the agent is then told in its terminal, and a message
// the bus did not take is typed instead. With the core link, replies to agents
// on the maker's canvas go through it, and focus requests for agents the link
// lists too.
std::unique_ptr<serve::DeliveryBody> make_typing_body(const runtime::Clock& clock,
                                                      AnswerWaits waits = AnswerWaits::standard(),
                                                      BusSend bus_send = {},
                                                      std::optional<LinkRoute> link = std::nullopt);

}  // namespace serve
