// muse session logs: the event header of a line, the state, question, title
// and session id of a log, and its history.
#include "readers/muse_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using model::AgentState;
using model::Role;
using model::SessionStatus;
using testing_support::TempDir;

// The `since` passed to muse_session_status. It comes back unchanged when the log gives no usable
// time, as in the idle, late-start and unreadable cases.
constexpr std::uint64_t kDefault = 42;

// One "runtime.session" line of the family and event given, at `at_us`
// microseconds (no time when negative).
std::string event(const std::string& family, const std::string& event_json, long long at_us = -1) {
    // The "recorded_at" member is appended after the payload only when at_us is zero or more.
    // event_json is inserted as raw JSON, so callers must pass a complete value.
    std::string line = R"({"payload_type":"runtime.session","payload":{"kind":")" + family + R"(","event":)" +
                       event_json + "}";
    if (at_us >= 0) line += R"(,"recorded_at":)" + std::to_string(at_us);
    return line + "}\n";
}
std::string run(const std::string& kind, const std::string& more = "", long long at_us = -1) {
    // `more` is pasted inside the event object after its kind, so it must begin with a comma.
    return event("run", R"({"kind":")" + kind + "\"" + more + "}", at_us);
}
std::string approval(const std::string& kind, const std::string& id, const std::string& more = "") {
    return event("approval", R"({"kind":")" + kind + R"(","pending_action_id":")" + id + "\"" + more + "}");
}
std::string requested(const std::string& id, const std::string& tool, const std::string& args) {
    // tool and args are placed between quotes unescaped, so they must not hold quotes or
    // backslashes.
    return approval("requested", id, R"(,"tool_name":")" + tool + R"(","raw_args":")" + args + "\"");
}

// A stream line of kind "session" that supplies the session id "mu-1".
const std::string kStream = R"({"payload_type":"runtime.stream","stream":{"kind":"session","id":"mu-1"}})"
                            "\n";
const std::string kStarted =
    run("started", R"(,"prompt":"Tidy the repo\nthen commit")", 1'700'000'000'000'000);

SessionStatus status_of(std::optional<AgentState> state, std::optional<std::uint64_t> since,
                        std::optional<std::string> last = std::nullopt,
                        std::optional<std::string> question = std::nullopt) {
    SessionStatus s;
    s.state = state;
    s.since = since;
    s.last_message = std::move(last);
    s.question = std::move(question);
    if (s.question) s.question_kind = model::QuestionKind::Other;
    return s;
}

TEST(MuseSession, EventHeader) {
    struct Row {
        const char* name;
        const char* line;
        const char* want;  // "family|event" or "none"
    };
    static const Row kRows[] = {
        {"header-1.1 event",
         R"({"payload_type":"runtime.session","payload":{"kind":"run","event":{"kind":"x"}}})",
         R"(run|{"kind":"x"})"},
        {"header-1.2 no kind, no event", R"({"payload_type":"runtime.session","payload":{}})", "|null"},
        {"header-1.3 kind not text", R"({"payload_type":"runtime.session","payload":{"kind":3,"event":1}})",
         "|1"},
        {"header-1.4 other payload type", R"({"payload_type":"runtime.stream","payload":{"kind":"run"}})",
         "none"},
        {"header-1.5 no payload", R"({"payload_type":"runtime.session"})", "|null"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // The line is dereferenced without a check, so each row's line must be valid JSON.
        auto header = readers::muse_event_header(*pv::json::parse(row.line));
        const std::string got =
            header ? header->first + "|" + pv::json::compact(pv::json::to_ordered(header->second)) : "none";
        EXPECT_EQ(got, row.want);
    }
}

TEST(MuseSession, Status) {
    struct Row {
        const char* name;
        std::string text;
        SessionStatus want;  // title "Tidy the repo" and session id "mu-1" are added to every row
    };
    const std::uint64_t t0 = 1'700'000'000'000;
    // Times are in microseconds and read as milliseconds. In 2.1, 1'700'000'000'500'000 µs gives
    // t0 + 500, and the message loses its blanks. In 2.2, the second start at +1'000'000 µs gives
    // t0 + 1'000 and drops the earlier message. An open approval gives NeedsInput with "Allow
    // <tool>: <args>?", and the oldest open one wins (2.9). A denied automated review reopens the
    // question (2.6). A terminal event clears all approvals (2.8). Arguments over 200 characters
    // are cut to 200 plus a mark (2.11). In 2.14, a negative time and 1.7e15 are both ignored, so
    // since stays t0.
    const Row rows[] = {
        {"muse-2.1 ended after a message",
         kStream + kStarted + run("assistant_message_committed", R"(,"text":"  All tidy.  ")") +
             run("terminal", "", 1'700'000'000'500'000),
         status_of(AgentState::Waiting, t0 + 500, "All tidy.")},
        {"muse-2.2 a later start forgets the message",
         kStream + kStarted + run("assistant_message_committed", R"(,"text":"All tidy.")") + run("terminal") +
             run("started", R"(,"prompt":"Again")", 1'700'000'001'000'000),
         status_of(AgentState::Working, t0 + 1'000)},
        {"muse-2.3 an approval decided",
         kStream + kStarted + requested("a1", "shell", "rm -rf build") + approval("decision_applied", "a1"),
         status_of(AgentState::Working, t0)},
        {"muse-2.4 an approval open", kStream + kStarted + requested("a1", "shell", "rm -rf build"),
         status_of(AgentState::NeedsInput, t0, std::nullopt, "Allow shell: rm -rf build?")},
        {"muse-2.5 under automated review",
         kStream + kStarted + requested("a1", "shell", "ls") + approval("automated_review_started", "a1"),
         status_of(AgentState::Working, t0)},
        {"muse-2.6 the review refused",
         kStream + kStarted + requested("a1", "shell", "ls") + approval("automated_review_started", "a1") +
             approval("automated_review_completed", "a1", R"(,"status":"denied")"),
         status_of(AgentState::NeedsInput, t0, std::nullopt, "Allow shell: ls?")},
        {"muse-2.7 the review approved",
         kStream + kStarted + requested("a1", "shell", "ls") + approval("automated_review_started", "a1") +
             approval("automated_review_completed", "a1", R"(,"status":"approved")"),
         status_of(AgentState::Working, t0)},
        {"muse-2.8 the run's end drops every approval",
         kStream + kStarted + requested("a1", "shell", "ls") + requested("a2", "edit", "x") + run("terminal"),
         status_of(AgentState::Waiting, t0)},
        {"muse-2.9 two open approvals: the older",
         kStream + kStarted + requested("a1", "shell", "ls") + requested("a2", "edit", "x"),
         status_of(AgentState::NeedsInput, t0, std::nullopt, "Allow shell: ls?")},
        {"muse-2.10 empty arguments and no tool name",
         kStream + kStarted + approval("requested", "a1", R"(,"raw_args":"")") +
             approval("requested", "a2", R"(,"tool_name":"web","raw_args":"")"),
         status_of(AgentState::NeedsInput, t0, std::nullopt, "Allow a tool?")},
        {"muse-2.11 arguments clipped to 200 characters",
         kStream + kStarted + requested("a1", "shell", std::string(201, 'x')),
         status_of(AgentState::NeedsInput, t0, std::nullopt,
                   "Allow shell: " + std::string(200, 'x') + "\xE2\x80\xA6?")},
        {"muse-2.12 approvals without an id match each other",
         kStream + kStarted + approval("requested", "", R"(,"tool_name":"x")") +
             event("approval", R"({"kind":"decision_applied"})"),
         status_of(AgentState::Working, t0)},
        {"muse-2.13 other payload types change nothing",
         kStream + kStarted +
             R"({"payload_type":"runtime.other","payload":{"kind":"run","event":{"kind":"terminal"}}})"
             "\n",
         status_of(AgentState::Working, t0)},
        {"muse-2.14 times that do not count",
         kStream + kStarted +
             R"({"payload_type":"runtime.session","recorded_at":-5,)"
             R"("payload":{"kind":"run","event":{"kind":"terminal"}}})"
             "\n"
             R"({"payload_type":"runtime.session","recorded_at":1.7e15,)"
             R"("payload":{"kind":"run","event":{"kind":"terminal"}}})"
             "\n",
         status_of(AgentState::Waiting, t0)},
        {"muse-2.15 a message that is not text is forgotten",
         kStream + kStarted + run("assistant_message_committed", R"(,"text":"first")") +
             run("assistant_message_committed", R"(,"text":5)") + run("terminal"),
         status_of(AgentState::Waiting, t0)},
    };
    // A single directory serves all rows. Each row writes its text to log.jsonl and reads the
    // status from the path that write returns.
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A copy of the row's expectation, so the title and session id shared by all rows can be
        // added.
        SessionStatus want = row.want;
        want.title = "Tidy the repo";
        want.session_id = "mu-1";
        // The statuses are compared through describe(), so a failing row shows both as text.
        EXPECT_EQ(readers::muse_session_status(dir.write("log.jsonl", row.text), kDefault).describe(),
                  want.describe());
    }
}

TEST(MuseSession, TitleIdAndUnreadable) {
    TempDir dir;
    // Without a start there is no title and the state is idle; the first
    // session stream gives the id, from any line.
    const std::string later = R"({"stream":{"kind":"session","id":"mu-2"}})"
                              "\n";
    // The "turn" stream is skipped. "mu-2" is the first session stream in the file, so it wins
    // over "mu-1" from kStream, which appears later.
    const std::string other = R"({"stream":{"kind":"turn","id":"t"}})"
                              "\n";
    // No start line means the state is Idle, there is no title, and since stays at the default.
    SessionStatus idle = status_of(AgentState::Idle, kDefault);
    idle.session_id = "mu-2";
    EXPECT_EQ(readers::muse_session_status(dir.write("a.jsonl", other + later + kStream), kDefault), idle);

    // A start past the first 256 KiB still gives the title from the tail.
    const std::string filler = R"({"pad":")" + std::string(1000, 'p') + "\"}\n";
    std::string big;
    while (big.size() < 270'000) big += filler;
    // The start has no recorded_at, so the expected since is kDefault while the state is Working.
    big += run("started", R"(,"prompt":"Late")");
    SessionStatus late = status_of(AgentState::Working, kDefault);
    late.title = "Late";
    EXPECT_EQ(readers::muse_session_status(dir.write("b.jsonl", big), kDefault), late);

    // A file that cannot be read: the default since only.
    EXPECT_EQ(readers::muse_session_status(dir.path() / "none.jsonl", kDefault),
              status_of(std::nullopt, kDefault));
    // In this test environment no sessions folder is found.
    EXPECT_EQ(readers::muse_sessions_dir(), std::nullopt);
}

TEST(MuseSession, History) {
    TempDir dir;
    const std::string text =
        kStream + kStarted + requested("a1", "shell", "ls") +
        run("assistant_tool_calls_committed",
            R"(,"tool_calls":[{"name":"shell","args":{"command":"ls -la"}},{"args":"{\"path\":\"a.txt\"}"}])",
            1'700'000'000'250'000) +
        run("assistant_message_committed", R"(,"text":" Done ")", 1'700'000'000'999'999) +
        run("started", R"(,"prompt":5)") + run("assistant_message_committed", R"(,"text":"untimed")") +
        run("terminal");
    const std::vector<model::ChatMessage> want = {
        {Role::User, "Tidy the repo\nthen commit", "2023-11-14T22:13:20.000Z"},
        {Role::Tool, "shell \xC2\xB7 ls -la", "2023-11-14T22:13:20.250Z"},
        {Role::Tool, "tool \xC2\xB7 a.txt", "2023-11-14T22:13:20.250Z"},
        {Role::Agent, "Done", "2023-11-14T22:13:20.999Z"},
        {Role::Agent, "untimed", std::nullopt},
    };
    EXPECT_EQ(readers::muse_history(dir.write("h.jsonl", text)), want);
    // A missing file gives an empty history rather than an error.
    EXPECT_TRUE(readers::muse_history(dir.path() / "none.jsonl").empty());
}

}  // namespace
