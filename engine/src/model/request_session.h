// The requests that act on one watched agent session (reply, history, keys,
// send, answer, focus, attach) and the agent answer that an `answer` request
// carries. Each names the session by the agent id of the last snapshot.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fields.h"
#include "common/json/value.h"
#include "common/result.h"

namespace model {

// The user's answer to a prompt that an agent shows in its own terminal,
// tagged by "kind". Read from an object (the tag anywhere among its keys,
// once) or from an array whose first element is the tag; the tag is a word
// or the kind's number (0 yes, 1 always, 2 no, 3 picks). `yes`, `always` and
// `no` ignore every other member; `picks` requires its `picks` member.
struct AgentAnswer {
    enum class Kind : std::uint8_t { Yes, Always, No, Picks };

    Kind kind = Kind::Yes;                          // which answer
    std::vector<std::vector<std::uint64_t>> picks;  // Picks only: one list per question of the open
                                                    // choices, zero-based option indexes as sent
                                                    // (unsorted, maybe repeated or out of range)

    bool operator==(const AgentAnswer&) const = default;

    // Reads the value of the `answer` key of an `answer` request.
    static pv::Result<AgentAnswer> deserialize(const pv::json::Value& v);
    // The kind that a word names, byte for byte; any other word is an
    // "unknown variant" error listing the four words.
    static pv::Result<Kind> variant_from_str(std::string_view word);
};

// The words of AgentAnswer::Kind, in kind order.
inline constexpr std::array<std::string_view, 4> kAgentAnswerWords = {"yes", "always", "no", "picks"};

namespace requests {

// `reply`: deliver a text into the agent's session.
struct Reply {
    std::string request_id;  // pairs the request with its replyResult
    std::string agent_id;    // the agent session to reply to
    std::string text;        // the reply, unchanged; may be empty
    bool operator==(const Reply&) const = default;
    static const pv::json::Table<Reply>& json_table();
};

// `history`: read the agent's conversation history.
struct History {
    std::string request_id;  // pairs the request with its historyResult
    std::string agent_id;    // the agent session
    bool operator==(const History&) const = default;
    static const pv::json::Table<History>& json_table();
};

// `keys`: press keys in the agent's terminal. The names are checked by the
// request server, not here (see request_checks.h).
struct Keys {
    std::string request_id;                // pairs the request with its replyResult
    std::string agent_id;                  // the agent session whose terminal gets the keys
    std::vector<std::string> keys;         // key names in order; may be empty
    std::optional<std::string> prompt_id;  // the open prompt these keys answer; absent when not given
    bool operator==(const Keys&) const = default;
    static const pv::json::Table<Keys>& json_table();
};

// `send`: deliver a message through the maker's bus program.
struct Send {
    std::string request_id;          // pairs the request with its sendResult
    std::string agent_id;            // the agent session that gets the message
    std::string text;                // the message
    std::optional<std::string> key;  // the delivery key; see send_delivery_key()
    bool operator==(const Send&) const = default;
    static const pv::json::Table<Send>& json_table();
};

// `answer`: answer the agent's open prompt.
struct Answer {
    std::string request_id;  // pairs the request with its replyResult
    std::string agent_id;    // the agent session whose prompt is answered
    std::string prompt_id;   // the open prompt that is answered (required, unlike `keys`)
    AgentAnswer answer;      // the answer
    bool operator==(const Answer&) const = default;
    static const pv::json::Table<Answer>& json_table();
};

// `focus`: bring the agent's terminal to the front.
struct Focus {
    std::string request_id;  // pairs the request with its attachResult
    std::string agent_id;    // the agent session
    bool operator==(const Focus&) const = default;
    static const pv::json::Table<Focus>& json_table();
};

// `attach`: open a terminal window attached to the agent's session.
struct Attach {
    std::string request_id;  // pairs the request with its attachResult
    std::string agent_id;    // the agent session
    bool operator==(const Attach&) const = default;
    static const pv::json::Table<Attach>& json_table();
};

}  // namespace requests
}  // namespace model

namespace pv::json {
template <>
struct TypeRule<model::AgentAnswer> {
    static Status read(const Value& v, model::AgentAnswer& out, const ReadOptions& o);
};
}  // namespace pv::json
