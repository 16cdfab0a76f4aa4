// The checks before typing: agent, key names, the answer's fit to the open
// question, and the prompt.
#include "model/request_checks.h"

#include <gtest/gtest.h>

namespace {

using model::AgentAnswer;
using model::Checked;
using model::Key;
using model::PromptTarget;
using model::QuestionKind;
using model::QuestionShape;
using model::Refusal;
using model::Typing;
using Kind = AgentAnswer::Kind;

// Two different messages share the prompt_changed code: this one is for a kind that no longer fits
// the open question, kPromptReplaced for a prompt id that does not match.
const Refusal kQuestionChanged{"prompt_changed", "That question has changed. Check the terminal."};
const Refusal kPromptReplaced{"prompt_changed",
                              "That prompt was already answered or replaced. Check the terminal."};
const Refusal kEveryQuestion{"bad_request", "answer every question"};
const Refusal kPickOne{"bad_request", "pick one of the options for each question"};
const Refusal kNotPickable{"bad_request", "that option can't be picked from Pyrvane"};
const Refusal kNameThePrompt{"bad_request", "keys for a prompt must name the prompt"};
const Refusal kUnknownKey{"bad_request", "unknown key"};
const Refusal kNotReachable{"not_reachable", "Pyrvane can't type into this terminal yet"};

// Shorthand for a character key, used to spell out the expected typing.
Key ch(char32_t c) { return Key::character(c); }
const Key kEsc = Key::escape();
const Key kTab = Key::tab();

// Builds a reachable target. prompt_id is "p1" only when a question kind is given, so a target
// with no question has no prompt, and naming one is refused as replaced (keys-3.3).
PromptTarget agent(std::optional<QuestionKind> q, std::vector<QuestionShape> questions = {},
                   bool offers_always = false) {
    PromptTarget t;
    t.reachable = true;
    t.question_kind = q;
    t.questions = std::move(questions);
    t.offers_always = offers_always;
    t.prompt_id = q ? std::optional<std::string>("p1") : std::nullopt;
    return t;
}

// A wanted refusal must match in both code and message. A wanted Typing must be a Typing equal by
// ==. The ASSERTs return only from this helper, so the loop goes on to the next row.
void expect_checked(const Checked& got, const Checked& want) {
    if (auto* r = std::get_if<Refusal>(&want)) {
        auto* g = std::get_if<Refusal>(&got);
        ASSERT_NE(g, nullptr) << "typed instead of refusing";
        EXPECT_EQ(g->code, r->code);
        EXPECT_EQ(g->message, r->message);
        return;
    }
    auto* g = std::get_if<Typing>(&got);
    ASSERT_NE(g, nullptr) << "refused: " << std::get<Refusal>(got).message;
    EXPECT_TRUE(*g == std::get<Typing>(want));
}

// Yes types '1' on permission and plan questions. Always types '2' only when the target offers it.
// No types Escape on a plan. Checks run in order: a null target gives unknown_agent naming the id,
// then an unreachable target, then the fit of the kind, then the prompt id. In answer-3.4 the
// question is reported, not the prompt.
TEST(RequestChecks, Answers) {
    const PromptTarget permission = agent(QuestionKind::Permission);
    const PromptTarget permission_always = agent(QuestionKind::Permission, {}, true);
    const PromptTarget plan = agent(QuestionKind::Plan);
    const PromptTarget other = agent(QuestionKind::Other);
    const PromptTarget none = agent(std::nullopt);
    // A copy of permission with only reachability turned off.
    PromptTarget unreachable = permission;
    unreachable.reachable = false;
    const struct {
        const char* name;
        const PromptTarget* target;
        AgentAnswer answer;
        const char* prompt;
        Checked want;
    } rows[] = {
        {"answer-1.1", &permission, {Kind::Yes, {}}, "p1", Typing{{ch('1')}, "p1"}},
        {"answer-1.2", &plan, {Kind::Yes, {}}, "p1", Typing{{ch('1')}, "p1"}},
        {"answer-1.3", &permission_always, {Kind::Always, {}}, "p1", Typing{{ch('2')}, "p1"}},
        {"answer-1.4", &plan, {Kind::No, {}}, "p1", Typing{{kEsc}, "p1"}},
        // The kind must fit the open question.
        {"answer-2.1", &permission, {Kind::Always, {}}, "p1", kQuestionChanged},
        {"answer-2.2", &other, {Kind::No, {}}, "p1", kQuestionChanged},
        {"answer-2.3", &none, {Kind::Yes, {}}, "p1", kQuestionChanged},
        {"answer-2.4", &permission, {Kind::Picks, {{0}}}, "p1", kQuestionChanged},
        {"answer-2.5", &plan, {Kind::Always, {}}, "p1", kQuestionChanged},
        // The agent is checked first, then the question, then the prompt.
        {"answer-3.1", nullptr, {Kind::Yes, {}}, "p1", Refusal{"unknown_agent", "no agent a1"}},
        {"answer-3.2", &unreachable, {Kind::Yes, {}}, "p1", kNotReachable},
        {"answer-3.3", &permission, {Kind::Yes, {}}, "p0", kPromptReplaced},
        {"answer-3.4", &none, {Kind::No, {}}, "p1", kQuestionChanged},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expect_checked(model::check_answer(row.target, "a1", row.answer, row.prompt), row.want);
    }
}

// Options are keyed from 1, so index 2 types '3'. A single-select question types one key, and a
// repeated pick counts once (picks-1.5). A multi-select question types each pick as given,
// duplicates included, then Tab and '1'. picks-1.3 types '2' and '1' and then one more '1'. A
// tenth option (index 9) has no single-digit key and is refused as not pickable. Questions are
// checked in order, so the first fault found is reported (picks-4.2 against 4.3).
TEST(RequestChecks, Picks) {
    const QuestionShape single3{3, false};
    const QuestionShape multi3{3, true};
    const QuestionShape single10{10, false};
    const struct {
        const char* name;
        std::vector<QuestionShape> questions;
        std::vector<std::vector<std::uint64_t>> picks;
        Checked want;
    } rows[] = {
        {"picks-1.1", {single3}, {{2}}, Typing{{ch('3')}, "p1"}},
        {"picks-1.2", {multi3}, {{2, 0, 2}}, Typing{{ch('1'), ch('3'), kTab, ch('1')}, "p1"}},
        {"picks-1.3", {single3, single3}, {{1}, {0}}, Typing{{ch('2'), ch('1'), ch('1')}, "p1"}},
        {"picks-1.4", {multi3}, {{}}, Typing{{kTab, ch('1')}, "p1"}},
        {"picks-1.5", {single3}, {{1, 1}}, Typing{{ch('2')}, "p1"}},
        {"picks-1.6", {single10}, {{8}}, Typing{{ch('9')}, "p1"}},
        // Every question answered, no more.
        {"picks-2.1", {single3}, {}, kEveryQuestion},
        {"picks-2.2", {single3}, {{0}, {1}}, kEveryQuestion},
        {"picks-2.3", {}, {}, kEveryQuestion},
        // In range, and exactly one for a single-select question.
        {"picks-3.1", {single3}, {{3}}, kPickOne},
        {"picks-3.2", {single3}, {{0, 1}}, kPickOne},
        {"picks-3.3", {single3}, {{}}, kPickOne},
        {"picks-3.4", {multi3}, {{0, 7}}, kPickOne},
        {"picks-3.5", {single3, single3}, {{0}, {5}}, kPickOne},
        // Nothing beyond the ninth option, checked question by question.
        {"picks-4.1", {single10}, {{9}}, kNotPickable},
        {"picks-4.2", {single10, single3}, {{9}, {5}}, kNotPickable},
        {"picks-4.3", {single3, single10}, {{5}, {9}}, kPickOne},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row uses a Choice target with prompt p1, so only the shape and the picks vary.
        PromptTarget t = agent(QuestionKind::Choice, row.questions);
        expect_checked(model::check_answer(&t, "a1", {Kind::Picks, row.picks}, "p1"), row.want);
    }
}

// Accepted names include Escape, escape, esc, Tab and tab, but ESC is refused. Any single
// character, including non-ASCII, is a character key. Enter, an empty name and longer words are
// refused. An empty list types nothing. Only the Choice target requires a prompt to be named; the
// Other target with p1 accepts keys without one.
TEST(RequestChecks, Keys) {
    const PromptTarget idle = agent(std::nullopt);
    const PromptTarget other = agent(QuestionKind::Other);
    const PromptTarget choice = agent(QuestionKind::Choice);
    PromptTarget unreachable = idle;
    unreachable.reachable = false;
    using Names = std::vector<std::string>;
    // No prompt is named in these rows.
    const std::optional<std::string> none;
    const struct {
        const char* name;
        const PromptTarget* target;
        Names names;
        std::optional<std::string> prompt;
        Checked want;
    } rows[] = {
        {"keys-1.1", &idle, {"Escape", "tab", "y"}, none, Typing{{kEsc, kTab, ch('y')}, {}}},
        {"keys-1.2",
         &other,
         {"esc", "Tab", "escape", "é", "😀"},
         none,
         Typing{{kEsc, kTab, kEsc, ch(U'é'), ch(U'😀')}, {}}},
        {"keys-1.3", &idle, {}, none, Typing{{}, {}}},
        {"keys-1.4", &choice, {"2"}, "p1", Typing{{ch('2')}, "p1"}},
        {"keys-2.1", &idle, {"y", "Enter"}, none, kUnknownKey},
        {"keys-2.2", &idle, {""}, none, kUnknownKey},
        {"keys-2.3", &idle, {"ESC"}, none, kUnknownKey},
        {"keys-2.4", &idle, {"ab"}, none, kUnknownKey},
        // An unknown agent is answered before an unknown key.
        {"keys-2.5", nullptr, {"Enter"}, none, Refusal{"unknown_agent", "no agent a1"}},
        {"keys-2.6", &unreachable, {"Enter"}, none, kNotReachable},
        {"keys-3.1", &choice, {"2"}, none, kNameThePrompt},
        {"keys-3.2", &choice, {"2"}, "p0", kPromptReplaced},
        {"keys-3.3", &idle, {"2"}, "p1", kPromptReplaced},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expect_checked(model::check_keys(row.target, "a1", row.names, row.prompt), row.want);
    }
}

// send_delivery_key uses the given key when it is 1 to 64 characters long. Otherwise, when it is
// absent, empty or 65 characters, it falls back to the Send's first value, "shell-1" here.
TEST(RequestChecks, SendDeliveryKey) {
    const struct {
        const char* name;
        std::optional<std::string> key;
        std::string want;
    } rows[] = {
        {"send-key-1.1", std::nullopt, "shell-1"},
        {"send-key-1.2", "", "shell-1"},
        {"send-key-1.3", std::string(65, 'k'), "shell-1"},
        {"send-key-1.4", std::string(64, 'k'), std::string(64, 'k')},
        {"send-key-1.5", "k", "k"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model::requests::Send send{"shell-1", "a1", "hi", row.key};
        EXPECT_EQ(model::send_delivery_key(send), row.want);
    }
}

}  // namespace
