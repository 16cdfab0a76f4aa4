/*
 * Builds a SessionStatus from a hook event and prints one for debugging. fields() is the one list
 * of names and texts. describe() joins it on one line and describe_lines() puts one field per
 * line, so a field added to that list shows in both.
 */
#include "model/session_status.h"

#include <array>
#include <string_view>

#include "model/debug_print.h"

namespace model {

namespace {

// Display names of QuestionKind, indexed by the enum's value; the static_assert keeps their count
// equal to the word list.
constexpr std::array<std::string_view, 4> kQuestionKindNames = {"Permission", "Choice", "Plan", "Other"};
static_assert(kQuestionKindNames.size() == kQuestionKindWords.size());

std::string state_text(const std::optional<AgentState>& s) {
    // The state is printed by name through the enum's value, or as "absent" when unset.
    return s ? std::string(kAgentStateNames[static_cast<std::size_t>(*s)]) : "absent";
}

std::string kind_text(const std::optional<QuestionKind>& k) {
    return k ? std::string(kQuestionKindNames[static_cast<std::size_t>(*k)]) : "absent";
}

}  // namespace

SessionStatus SessionStatus::from_hook_event(const HookEvent& e) {
    SessionStatus s;
    s.state = e.state;
    // The event's `at` time becomes since.
    s.since = e.at;
    s.last_message = e.message;
    s.question = e.question;
    s.question_kind = e.question_kind;
    s.question_detail = e.question_detail;
    s.prompt_id = e.prompt_id;
    s.choices = e.choices;
    s.session_id = e.session_id;
    // title stays unset because a hook event gives none.
    return s;
}

std::vector<std::pair<std::string_view, std::string>> SessionStatus::fields() const {
    return {
        {"state", state_text(state)},
        {"since", debug::number(since)},
        {"last_message", debug::text(last_message)},
        {"question", debug::text(question)},
        {"question_kind", kind_text(question_kind)},
        {"question_detail", debug::text(question_detail)},
        {"prompt_id", debug::text(prompt_id)},
        {"choices", choices ? choices->describe() : std::string("absent")},
        {"title", debug::text(title)},
        {"session_id", debug::text(session_id)},
    };
}

std::string SessionStatus::describe() const {
    std::string out = "SessionStatus {";
    // The first separator is a space and later ones a comma and a space, giving "SessionStatus {
    // state: Working, since: 5 }".
    const char* sep = " ";
    for (const auto& [name, value] : fields()) {
        out += sep;
        out += name;
        out += ": " + value;
        sep = ", ";
    }
    return out + " }";
}

std::string SessionStatus::describe_lines() const {
    std::string out = "SessionStatus {\n";
    for (const auto& [name, value] : fields()) {
        out += "    ";
        out += name;
        // Every line, the last included, ends with a comma before its line feed.
        out += ": " + value + ",\n";
    }
    return out + "}";
}

}  // namespace model
