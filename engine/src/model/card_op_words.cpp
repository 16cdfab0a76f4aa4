/*
 * Turns the card enums into their words and back: `word` indexes the word table the header
 * registers, the value readers hand off to the shared JSON word reader, and stored text that names
 * no state falls back to Stopped.
 */
#include "model/card_op_words.h"

namespace model {

namespace {

template <class E>
std::string_view word_of(E v) {
    return pv::json::WordTable<E>::words[static_cast<std::size_t>(v)];
}

}  // namespace

std::string_view word(CardState v) { return word_of(v); }
std::string_view word(HandOffReason v) { return word_of(v); }
std::string_view word(RunOutcome v) { return word_of(v); }

pv::Result<CardState> card_state_from_value(const pv::json::Value& v) { return pv::json::read<CardState>(v); }
pv::Result<HandOffReason> hand_off_reason_from_value(const pv::json::Value& v) {
    return pv::json::read<HandOffReason>(v);
}
pv::Result<RunOutcome> run_outcome_from_value(const pv::json::Value& v) {
    return pv::json::read<RunOutcome>(v);
}

CardState card_state_from_stored(std::string_view stored) {
    int i = pv::json::find_word(stored, kCardStateWords);
    // A text that matches no word gives a negative index, so "paused" reads as Stopped, while
    // "shown" gives index 7, which is Shown.
    return i < 0 ? CardState::Stopped : static_cast<CardState>(i);
}

}  // namespace model
