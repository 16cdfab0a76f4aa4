// The checks the request server makes before it types into an agent's
// terminal for a `reply`, `keys`, `send` or `answer` request: is the agent
// known and reachable, do the key names exist, does the answer fit the
// agent's open question, and does the request still name the open prompt.
// Pure: the agent comes in as plain facts taken from the last snapshot, and
// the outcome is either the keys to type or a refusal with its code.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/enums.h"
#include "model/request_session.h"

namespace model {

// Refusal codes of the result events.
inline constexpr std::string_view kBadRequest = "bad_request";
inline constexpr std::string_view kPromptChanged = "prompt_changed";
inline constexpr std::string_view kUnknownAgent = "unknown_agent";
inline constexpr std::string_view kNotReachable = "not_reachable";

// One key to press in an agent's terminal.
struct Key {
    enum class Kind : std::uint8_t { Char, Escape, Tab };
    Kind kind = Kind::Char;  // which key
    char32_t ch = 0;         // Char only: the character, one Unicode scalar value

    static Key character(char32_t c) { return {Kind::Char, c}; }
    static Key escape() { return {Kind::Escape, 0}; }
    static Key tab() { return {Kind::Tab, 0}; }
    bool operator==(const Key&) const = default;
};

// One question of the agent's open choices, as far as an answer needs it.
struct QuestionShape {
    std::size_t options = 0;    // number of options offered
    bool multi_select = false;  // several options may be picked
};

// What the last snapshot says about the agent a request names.
struct PromptTarget {
    bool reachable = false;                     // canReply, and a route other than none
    std::optional<QuestionKind> question_kind;  // the open question's kind; absent: no question open
    bool offers_always = false;                 // the open choices carry an `always` option
    std::vector<QuestionShape> questions;       // the open choices' questions, in order
    std::optional<std::string> prompt_id;       // the open prompt's id
};

// A request refused before anything is typed.
struct Refusal {
    std::string code;     // one of the codes above
    std::string message;  // for the user
    bool operator==(const Refusal&) const = default;
};

// What to type, and the prompt the delivery worker checks again just before
// typing.
struct Typing {
    std::vector<Key> keys;                 // in order
    std::optional<std::string> prompt_id;  // absent when the request named no prompt
    bool operator==(const Typing&) const = default;
};

using Checked = std::variant<Typing, Refusal>;

// The key a name stands for: "esc", "Escape", "escape"; "Tab", "tab"; or
// any text of exactly one character. None for anything else.
std::optional<Key> key_from_name(std::string_view name);

// `agent` is the first agent of the last snapshot whose id equals
// `agent_id`, or null when there is none. Refuses "unknown_agent" or
// "not_reachable"; nothing when the agent can be typed into.
std::optional<Refusal> check_reachable(const PromptTarget* agent, std::string_view agent_id);

// A `keys` request: the agent first, then the key names, then the prompt.
Checked check_keys(const PromptTarget* agent, std::string_view agent_id, std::span<const std::string> names,
                   const std::optional<std::string>& prompt_id);

// An `answer` request: the agent, the open question's kind, the picks
// (sorted, repeats dropped, in range, one each for a single-select
// question, none beyond the ninth option), then the prompt.
Checked check_answer(const PromptTarget* agent, std::string_view agent_id, const AgentAnswer& answer,
                     std::string_view prompt_id);

// The delivery key of a `send`: its `key` when 1 to 64 bytes long, else the
// request id.
std::string_view send_delivery_key(const requests::Send& send);

}  // namespace model
