// What is known about one session's state, built from a hook event or by the
// agent kinds' transcript and session-store readers, and merged by session
// discovery into the state fields of an Agent. No JSON form; `probe` prints it
// through describe(). A producer with nothing to say gives no status at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/choices.h"
#include "model/enums.h"
#include "model/hook_event.h"

namespace model {

struct SessionStatus {
    std::optional<AgentState> state;             // the session's state
    std::optional<std::uint64_t> since;          // since when it holds, ms since the epoch
    std::optional<std::string> last_message;     // the agent's last message
    std::optional<std::string> question;         // the open question
    std::optional<QuestionKind> question_kind;   // its kind
    std::optional<std::string> question_detail;  // further detail of the question
    std::optional<std::string> prompt_id;        // identifier of the open prompt
    std::optional<Choices> choices;              // the offered options
    std::optional<std::string> title;            // the session's title, when the producer knows one
    std::optional<std::string> session_id;       // the agent's session id

    // What a hook event says: its state, time, message, question fields and
    // session id, copied; no title. Source, cwd, transcript path and
    // ancestors are not carried over.
    static SessionStatus from_hook_event(const HookEvent& e);

    // "SessionStatus { state: Working, since: 5, ... }", absent fields as "absent".
    std::string describe() const;
    // The same fields one per line, indented by four spaces, between
    // "SessionStatus {" and "}" (no line feed after the brace).
    std::string describe_lines() const;

    bool operator==(const SessionStatus&) const = default;

private:
    // Each field's name and its debug text, in declaration order.
    std::vector<std::pair<std::string_view, std::string>> fields() const;
};

}  // namespace model
