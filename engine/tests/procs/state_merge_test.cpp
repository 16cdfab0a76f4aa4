// The state an agent process shows: transcript against hook event, and the
// Claude Code live file on top.
#include "procs/state_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using model::AgentState;
using model::QuestionKind;
using model::SessionStatus;
using model::StateSource;

// k10h is the hook's time in the boundary rows, so each transcript offset below is measured from
// it in milliseconds.
constexpr std::uint64_t k10h = 1'772'877'600'000;  // 2026-03-07T10:00:00.000Z

// Builds a status with only state and since set and every other field at its default, so tests can
// compare against an otherwise empty status.
SessionStatus status(AgentState state, std::optional<std::uint64_t> since) {
    SessionStatus s;
    s.state = state;
    s.since = since;
    return s;
}

// The transcript takes over only when its since is more than 1500 ms after the hook's. At +1400
// and at exactly +1500 the hook stays, and at +1501 the transcript wins. An earlier or missing
// transcript time leaves the hook in charge.
TEST(MergeStatus, TimeBoundaries) {
    struct Row {
        const char* name;
        std::optional<std::uint64_t> transcript_since;
        StateSource winner;
    };
    const Row kRows[] = {
        {"merge-1.1 1.4 s later", k10h + 1400, StateSource::Hook},
        {"merge-1.2 exactly 1.5 s later", k10h + 1500, StateSource::Hook},
        {"merge-1.3 1.501 s later", k10h + 1501, StateSource::Transcript},
        {"merge-1.4 earlier", k10h - 60'000, StateSource::Hook},
        {"merge-1.5 no transcript time", std::nullopt, StateSource::Hook},
    };
    // The hook is NeedsInput and the transcript rows are Working, so the winner shows in the
    // merged state as well as in source.
    SessionStatus hook = status(AgentState::NeedsInput, k10h);
    hook.question = "Allow?";
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        SessionStatus t = status(AgentState::Working, row.transcript_since);
        procs::MergedStatus m = procs::merge_status(t, hook);
        EXPECT_EQ(m.source, row.winner);
        EXPECT_EQ(m.status.state,
                  row.winner == StateSource::Hook ? AgentState::NeedsInput : AgentState::Working);
    }
    // A hook without a time counts as 0; one at the end of time never loses.
    SessionStatus timeless = hook;
    // With the hook's since cleared, the 1500 ms window is measured from 0: a transcript at 1501
    // wins and one at 1500 does not.
    timeless.since.reset();
    EXPECT_EQ(procs::merge_status(status(AgentState::Working, 1501), timeless).source,
              StateSource::Transcript);
    EXPECT_EQ(procs::merge_status(status(AgentState::Working, 1500), timeless).source, StateSource::Hook);
    // The hook sits 10 ms below the largest uint64 and the transcript at the largest, a gap inside
    // the window. Hook must win, which holds only if adding 1500 near the top of the range does
    // not wrap around.
    SessionStatus last = status(AgentState::Idle, ~std::uint64_t{0} - 10);
    EXPECT_EQ(procs::merge_status(status(AgentState::Working, ~std::uint64_t{0}), last).source,
              StateSource::Hook);
}

// With neither source the result is a default status with source None. With just one, that status
// comes back unchanged, title included, and the source names the argument slot it came from, even
// though the same value is passed in each slot.
TEST(MergeStatus, OneSourceOrNone) {
    procs::MergedStatus none = procs::merge_status(std::nullopt, std::nullopt);
    EXPECT_EQ(none.source, StateSource::None);
    EXPECT_EQ(none.status, SessionStatus{});
    SessionStatus t = status(AgentState::Waiting, 5);
    t.title = "Fix";
    EXPECT_EQ(procs::merge_status(t, std::nullopt).source, StateSource::Transcript);
    EXPECT_EQ(procs::merge_status(t, std::nullopt).status, t);
    EXPECT_EQ(procs::merge_status(std::nullopt, t).source, StateSource::Hook);
    EXPECT_EQ(procs::merge_status(std::nullopt, t).status, t);
}

// Every field the merge can borrow is set on the transcript, so each case below shows which of
// them a winning hook takes and which it keeps as its own.
TEST(MergeStatus, WhatTheHookTakesFromTheTranscript) {
    SessionStatus t = status(AgentState::NeedsInput, k10h);
    t.title = "Refactor the parser";
    t.session_id = "t-session";
    t.last_message = "Done.";
    t.question = "Which one?";
    t.question_kind = QuestionKind::Choice;
    t.question_detail = "detail";
    t.prompt_id = "t-toolu_1";
    t.choices = model::Choices{{model::ChoiceQuestion{"Which one?", {}, false, {{"A", {}}}}}, {}};

    // Waiting without a message: the transcript's message; title and session id too.
    SessionStatus waiting = status(AgentState::Waiting, k10h);
    // Both sides are at k10h, so the hook wins. A Waiting hook with no message takes the
    // transcript's last message, title and session id, but not its question.
    procs::MergedStatus m = procs::merge_status(t, waiting);
    EXPECT_EQ(m.source, StateSource::Hook);
    EXPECT_EQ(m.status.state, AgentState::Waiting);
    EXPECT_EQ(m.status.last_message, "Done.");
    EXPECT_EQ(m.status.title, "Refactor the parser");
    EXPECT_EQ(m.status.session_id, "t-session");
    EXPECT_FALSE(m.status.question);
    // Once the hook has its own message and session id, those stay and the transcript's are
    // ignored.
    waiting.last_message = "Hook says";
    waiting.session_id = "h-session";
    m = procs::merge_status(t, waiting);
    EXPECT_EQ(m.status.last_message, "Hook says");
    EXPECT_EQ(m.status.session_id, "h-session");
    // Working: no last message taken.
    EXPECT_FALSE(procs::merge_status(t, status(AgentState::Working, k10h)).status.last_message);

    // Needs input with a permission question; the transcript shows a choice with a prompt id.
    SessionStatus permission = status(AgentState::NeedsInput, k10h);
    permission.question = "Allow Bash?";
    permission.question_kind = QuestionKind::Permission;
    permission.prompt_id = "h-1";
    // The hook asks a Permission question with its own prompt id, while the transcript has a
    // Choice question with a prompt id. The whole question group (text, kind, detail, prompt id
    // and choices) then comes from the transcript, while state and source stay the hook's.
    m = procs::merge_status(t, permission);
    EXPECT_EQ(m.source, StateSource::Hook);
    EXPECT_EQ(m.status.state, AgentState::NeedsInput);
    EXPECT_EQ(m.status.question, "Which one?");
    EXPECT_EQ(m.status.question_kind, QuestionKind::Choice);
    EXPECT_EQ(m.status.question_detail, "detail");
    EXPECT_EQ(m.status.prompt_id, "t-toolu_1");
    EXPECT_EQ(m.status.choices, t.choices);

    // Same kinds: the hook's question stays. No prompt id: so does it.
    SessionStatus choice = permission;
    // With the kinds equal (both Choice), nothing is borrowed and the hook's question text
    // survives.
    choice.question_kind = QuestionKind::Choice;
    EXPECT_EQ(procs::merge_status(t, choice).status.question, "Allow Bash?");
    SessionStatus no_prompt = t;
    // A transcript without a prompt id lends no question even though the kinds differ.
    no_prompt.prompt_id.reset();
    EXPECT_EQ(procs::merge_status(no_prompt, permission).status.question, "Allow Bash?");
    // An absent kind differs from every kind: absent ones are taken too.
    SessionStatus kindless = permission;
    // An absent hook kind counts as different from Choice, so the transcript's question is taken.
    // With the transcript's detail cleared, the merged status has no detail either.
    kindless.question_kind.reset();
    SessionStatus t_plain = t;
    t_plain.question_detail.reset();
    m = procs::merge_status(t_plain, kindless);
    EXPECT_EQ(m.status.question_kind, QuestionKind::Choice);
    EXPECT_FALSE(m.status.question_detail);
}

// apply_live_status edits the merged status in place, using the live record's status word and
// update time together with which source won the merge.
TEST(LiveStatus, BusyAndIdle) {
    struct Row {
        const char* name;
        SessionStatus merged;
        StateSource source;
        std::optional<std::string> live_status;
        std::optional<std::uint64_t> updated;
        std::optional<AgentState> state;
        std::optional<std::uint64_t> since;
        bool question_kept;
    };
    // waiting_q carries both a question and a message, so the rows can show busy clearing the
    // question while the message survives.
    SessionStatus waiting_q = status(AgentState::Waiting, 100);
    waiting_q.question = "q";
    waiting_q.question_kind = QuestionKind::Other;
    waiting_q.last_message = "m";
    SessionStatus needs = status(AgentState::NeedsInput, 100);
    needs.question = "q";
    needs.question_kind = QuestionKind::Permission;
    // needs_prompt differs from needs only by a prompt id, which decides whether busy may override
    // a transcript's NeedsInput.
    SessionStatus needs_prompt = needs;
    needs_prompt.prompt_id = "t-1";
    // A Working status with a message, which idle turns into Waiting rather than Idle (compare
    // live-8 with live-9).
    SessionStatus working_msg = status(AgentState::Working, 100);
    working_msg.last_message = "m";
    // busy turns Waiting, or a transcript NeedsInput without a prompt id, into Working and drops
    // the question; since becomes the update time 900 if there is one (live-2 keeps 100). busy
    // leaves a hook's NeedsInput, a prompted NeedsInput and Working as they are. idle turns
    // Working into Waiting when a message exists, else into Idle, both at 900, and leaves Waiting
    // alone. Only the exact words "busy" and "idle" act: "Busy", "idle ", other words or no word
    // change nothing.
    const Row kRows[] = {
        {"live-1 busy on waiting", waiting_q, StateSource::Transcript, "busy", 900, AgentState::Working, 900,
         false},
        {"live-2 busy without time",
         waiting_q,
         StateSource::Transcript,
         "busy",
         {},
         AgentState::Working,
         100,
         false},
        {"live-3 busy on hook needs_input", needs, StateSource::Hook, "busy", 900, AgentState::NeedsInput,
         100, true},
        {"live-4 busy on needs_input with prompt", needs_prompt, StateSource::Transcript, "busy", 900,
         AgentState::NeedsInput, 100, true},
        {"live-5 busy on transcript needs_input", needs, StateSource::Transcript, "busy", 900,
         AgentState::Working, 900, false},
        {"live-6 busy on working", working_msg, StateSource::Transcript, "busy", 900, AgentState::Working,
         100, true},
        {"live-7 busy on nothing", SessionStatus{}, StateSource::None, "busy", 900, AgentState::Working, 900,
         true},
        {"live-8 idle on working with message", working_msg, StateSource::Transcript, "idle", 900,
         AgentState::Waiting, 900, true},
        {"live-9 idle on working", status(AgentState::Working, 100), StateSource::Hook, "idle", 900,
         AgentState::Idle, 900, true},
        {"live-10 idle on waiting", waiting_q, StateSource::Transcript, "idle", 900, AgentState::Waiting, 100,
         true},
        {"live-11 Busy", waiting_q, StateSource::Transcript, "Busy", 900, AgentState::Waiting, 100, true},
        {"live-12 idle and blank", working_msg, StateSource::Transcript, "idle ", 900, AgentState::Working,
         100, true},
        {"live-13 other word", working_msg, StateSource::Transcript, "done", 900, AgentState::Working, 100,
         true},
        {"live-14 no status", waiting_q, StateSource::Transcript, {}, 900, AgentState::Waiting, 100, true},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        SessionStatus m = row.merged;
        // Only the status word and update time vary between rows; the other live fields stay
        // fixed.
        model::ClaudeLive live{1, {}, {}, row.live_status, row.updated};
        procs::apply_live_status(m, row.source, live);
        EXPECT_EQ(m.state, row.state);
        EXPECT_EQ(m.since, row.since);
        // A question counts as kept when both text and kind equal the input's, which is trivially
        // true when the input had none, as in live-7.
        EXPECT_EQ(m.question == row.merged.question && m.question_kind == row.merged.question_kind,
                  row.question_kept);
        // No row lets the live status touch the last message.
        EXPECT_EQ(m.last_message, row.merged.last_message);
    }
}

// An event matches when its source word fits the agent kind and its ancestor list holds the pid
// anywhere (event a has it in the middle). The latest time wins, a tie goes to the later-listed
// event, and no match gives nullptr.
TEST(MatchingHookEvent, SourceAncestorsAndTime) {
    auto event = [](const char* source, std::vector<std::uint32_t> ancestors, std::uint64_t at,
                    const char* id) {
        model::HookEvent e;
        e.source = source;
        e.ancestors = std::move(ancestors);
        e.at = at;
        e.session_id = id;
        return e;
    };
    const std::vector<model::HookEvent> events = {
        event("claude", {10, 500, 1}, 2000, "a"), event("claude", {500}, 3000, "b"),
        event("claude", {501}, 9000, "c"),        event("codex", {500}, 9000, "d"),
        event("claude", {12, 500}, 3000, "e"),    event("claude", {500}, 1000, "f"),
    };
    // For Claude and 500, events a, b, e and f qualify. b and e share the latest time 3000, and e
    // is listed after b.
    const model::HookEvent* found = procs::matching_hook_event(events, model::AgentKind::Claude, 500);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->session_id, "e");  // equal times: the later listed
    EXPECT_EQ(procs::matching_hook_event(events, model::AgentKind::Codex, 500)->session_id, "d");
    // d lists only 500 as an ancestor, so 501 finds nothing for codex even though the claude event
    // c has 501.
    EXPECT_EQ(procs::matching_hook_event(events, model::AgentKind::Codex, 501), nullptr);
    // No event carries a source for this agent kind, so the result is nullptr.
    EXPECT_EQ(procs::matching_hook_event(events, model::AgentKind::Opencode, 500), nullptr);
}

}  // namespace
