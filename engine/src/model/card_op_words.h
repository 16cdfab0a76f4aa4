// The word sets of the cards: a card's state, why a step falls to the person,
// and how a task ended. Each travels as its bare word, compared byte for byte;
// there is no catch-all, so a word outside its list is an error. The word
// tables are in position order, which is also the order of the words in an
// "unknown variant" error.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json/fields.h"
#include "common/json/value.h"
#include "common/result.h"

namespace model {

// The state of a card as the cards store keeps it and a `wait` reply reports it.
enum class CardState : std::uint8_t {
    Waiting,      // asked; the person has not answered yet
    Answered,     // the person answered; the agent has not taken the answer yet
    Delivered,    // the agent acknowledged the answer
    Unconfirmed,  // answered, then given up by the agent before it acknowledged
    Expired,      // nobody waited for it any more
    Stopped,      // its launch ended
    Cancelled,    // given up by the agent while it was still waiting
    Shown,        // shown to the person; nothing to answer (a result)
};
inline constexpr std::array<std::string_view, 8> kCardStateWords = {
    "waiting", "answered", "delivered", "unconfirmed", "expired", "stopped", "cancelled", "shown",
};

// Why a step falls to the person.
enum class HandOffReason : std::uint8_t {
    SignIn,        // sign in to a website in their own browser
    Verification,  // a code, a captcha
    Payment,       // approve a payment
    Identity,      // prove who they are
    Physical,      // do something physical
    Other,         // anything else; also what a guide card carries
};
inline constexpr std::array<std::string_view, 6> kHandOffReasonWords = {
    "signIn", "verification", "payment", "identity", "physical", "other",
};

// How a task ended, as its result card says.
enum class RunOutcome : std::uint8_t { Done, Partial, Failed };
inline constexpr std::array<std::string_view, 3> kRunOutcomeWords = {"done", "partial", "failed"};

// Word of a variant.
std::string_view word(CardState v);
std::string_view word(HandOffReason v);
std::string_view word(RunOutcome v);

// Reads a variant from a JSON value: a string equal to one word. Anything else
// is an error ("unknown variant `x`, expected one of `a`, `b`, ..." for a
// string, "invalid type: ..." for another value).
pv::Result<CardState> card_state_from_value(const pv::json::Value& v);
pv::Result<HandOffReason> hand_off_reason_from_value(const pv::json::Value& v);
pv::Result<RunOutcome> run_outcome_from_value(const pv::json::Value& v);

// A state word as the cards store reads it back from its own table: a text that
// is none of the words reads as Stopped.
CardState card_state_from_stored(std::string_view stored);

// Lets a writer's value take these enums as their words:
//   reply["state"] = CardState::Answered;   // "answered"
template <class J>
void to_json(J& j, CardState v) {
    j = std::string(word(v));
}
template <class J>
void to_json(J& j, HandOffReason v) {
    j = std::string(word(v));
}
template <class J>
void to_json(J& j, RunOutcome v) {
    j = std::string(word(v));
}

}  // namespace model

// Lets the field tables read these enums by their word tables.
namespace pv::json {
template <>
struct WordTable<model::CardState> {
    static constexpr const auto& words = model::kCardStateWords;
};
template <>
struct WordTable<model::HandOffReason> {
    static constexpr const auto& words = model::kHandOffReasonWords;
};
template <>
struct WordTable<model::RunOutcome> {
    static constexpr const auto& words = model::kRunOutcomeWords;
};
}  // namespace pv::json
