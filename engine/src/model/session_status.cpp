#include "model/session_status.h"

#include <array>
#include <string_view>

#include "model/debug_print.h"

namespace model {

namespace {

constexpr std::array<std::string_view, 4> kQuestionKindNames = {"Permission", "Choice", "Plan", "Other"};
static_assert(kQuestionKindNames.size() == kQuestionKindWords.size());

std::string state_text(const std::optional<AgentState>& s) {
    return s ? std::string(kAgentStateNames[static_cast<std::size_t>(*s)]) : "absent";
}

std::string kind_text(const std::optional<QuestionKind>& k) {
    return k ? std::string(kQuestionKindNames[static_cast<std::size_t>(*k)]) : "absent";
}

}  // namespace

SessionStatus SessionStatus::from_hook_event(const HookEvent& e) {
    SessionStatus s;
    s.state = e.state;
    s.since = e.at;
    s.last_message = e.message;
    s.question = e.question;
    s.question_kind = e.question_kind;
    s.question_detail = e.question_detail;
    s.prompt_id = e.prompt_id;
    s.choices = e.choices;
    s.session_id = e.session_id;
    return s;
}

std::string SessionStatus::describe() const {
    std::string out = "SessionStatus { state: " + state_text(state);
    out += ", since: " + debug::number(since);
    out += ", last_message: " + debug::text(last_message);
    out += ", question: " + debug::text(question);
    out += ", question_kind: " + kind_text(question_kind);
    out += ", question_detail: " + debug::text(question_detail);
    out += ", prompt_id: " + debug::text(prompt_id);
    out += ", choices: " + (choices ? choices->describe() : std::string("absent"));
    out += ", title: " + debug::text(title);
    out += ", session_id: " + debug::text(session_id);
    return out + " }";
}

}  // namespace model
