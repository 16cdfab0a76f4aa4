/*
 * Tests the engine event reader, which reads newline-ended JSON from a pipe on its own thread, and
 * the agent-summary logic that turns snapshots into notifications. ReaderRun gives the reader a
 * pipe plus shared channel, handshake, summary slot and latest-event table, then checks what each
 * of those holds after the write end closes. Ordinary events reach the channel in arrival order,
 * followed by one disconnect error. Snapshot and phone events are held in the latest table
 * instead. The AgentSummary tests call publish_agent_summary directly with hand-built snapshots
 * and check what a Recorder sink received.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "os/engine/piped_child.h"
#include "os/engine/reader.h"

namespace {

struct Note {
    std::string id, title, body;
    bool operator==(const Note&) const = default;
};

// Keeps every notification in call order so a test can compare whole sequences, or just their
// titles, against what it expects.
class Recorder : public os::NotificationSink {
public:
    void notify(const std::string& id, const std::string& title, const std::string& body) override {
        notes.push_back({id, title, body});
    }
    std::vector<Note> notes;
};

// A reader over a pipe, as one engine process's reader thread.
struct ReaderRun {
    // Each shared piece is handed to the reader thread and kept here too, so the test can inspect
    // the channel, handshake, summary and latest table while the thread runs or after it ends.
    std::shared_ptr<os::EngineChannel> channel = std::make_shared<os::EngineChannel>();
    std::shared_ptr<os::Handshake> handshake = std::make_shared<os::Handshake>();
    std::shared_ptr<os::SummarySlot> summary = std::make_shared<os::SummarySlot>();
    std::shared_ptr<os::LatestTable> latest = std::make_shared<os::LatestTable>();
    // Copied into ReaderParts inside start, so a test has to change it before calling start, as
    // the endless-line test does.
    std::size_t max_line = os::kMaxEngineLine;
    platform::OwnedFd write_end;
    std::thread thread;

    void start(std::uint64_t engine = 1) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        write_end = platform::OwnedFd(fds[1]);
        // The handshake is told about this engine before the thread exists, so a hello the reader
        // parses is counted for the current engine rather than treated as stale.
        handshake->begin(engine);
        os::ReaderParts parts{channel, handshake, engine, summary, latest, max_line};
        thread = std::thread(os::read_engine_events, parts, platform::OwnedFd(fds[0]));
    }
    void write(std::string_view bytes) { ASSERT_TRUE(os::write_fully(write_end.get(), bytes).ok()); }
    // Closes the output and returns every message up to the disconnect.
    std::vector<os::EngineMessage> finish() {
        // Closing the write end gives the reader end-of-file, and joining before draining makes
        // sure the final disconnect error is already queued, so try_receive returns every message
        // and then nothing.
        write_end.reset();
        thread.join();
        std::vector<os::EngineMessage> out;
        while (auto m = channel->try_receive()) out.push_back(std::move(*m));
        return out;
    }
    // Also runs after a failed ASSERT leaves a test early. Closing the write end lets the reader
    // reach end-of-file so the join returns, and destroying a joinable std::thread would call
    // std::terminate.
    ~ReaderRun() {
        write_end.reset();
        if (thread.joinable()) thread.join();
    }
};

std::string text_of(const os::EngineMessage& m) {
    if (const auto* e = std::get_if<pv::Error>(&m)) return "error: " + e->full_text();
    return pv::json::compact(pv::json::to_sorted(std::get<pv::json::Value>(m)));
}

std::vector<std::string> texts(const std::vector<os::EngineMessage>& ms) {
    std::vector<std::string> out;
    for (const auto& m : ms) out.push_back(text_of(m));
    return out;
}

// The last message of every reading that ends normally, or ends because a line was too long.
const std::string kEnd = "error: engine disconnected; close and reopen Pyrvane";

// Each case first sends a valid hello, then the case's line, so the test can see that a later
// hello replaces the earlier result. Only an integer 3 keeps the handshake ready; a string, a
// float, a missing field or a negative number clears it.
TEST(EngineReader, HelloSetsHandshakeOnlyForTheInteger3) {
    struct Case {
        const char* line;
        bool ready;
    };
    const Case cases[] = {
        {R"({"type":"hello","protocol":3})", true},
        {R"({"type":"hello","protocol":2})", false},
        {R"({"type":"hello","protocol":"3"})", false},
        {R"({"type":"hello","protocol":3.0})", false},
        {R"({"type":"hello"})", false},
        {R"({"type":"hello","protocol":-3})", false},
    };
    for (const auto& c : cases) {
        ReaderRun run;
        run.start();
        run.write(R"({"type":"hello","protocol":3})"
                  "\n");
        run.write(std::string(c.line) + "\n");
        // The first receive gets the valid hello and the second gets the case's line. Even a bad
        // hello still reaches the channel as a JSON value.
        auto event = run.channel->receive_for(std::chrono::seconds(30));
        event = run.channel->receive_for(std::chrono::seconds(30));
        ASSERT_TRUE(event && std::holds_alternative<pv::json::Value>(*event)) << c.line;
        EXPECT_EQ(run.handshake->ready(), c.ready) << c.line;
        EXPECT_EQ(text_of(run.finish().back()), kEnd) << c.line;
        // Once the reader reaches end-of-file it clears the handshake, whatever the last hello
        // said.
        EXPECT_FALSE(run.handshake->ready());
    }
}

TEST(EngineReader, LinesAndErrorsInOrder) {
    ReaderRun run;
    run.start();
    // This splits into eight lines. A CR before the LF is dropped. The empty line, the trailing "
    // x" and "not json" each give an invalid-response error. The two bytes that are not UTF-8 give
    // their own error. A top-level array passes through like any value, and the last line is
    // delivered at end-of-file even without a newline.
    run.write(
        "{\"type\":\"a\"}\r\n\n{\"type\":\"b\"} x\nnot "
        "json\n\xff\xfe\n{\"type\":\"c\"}\n[1]\n{\"type\":\"d\"}");
    auto got = texts(run.finish());
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(got[0], R"({"type":"a"})");
    EXPECT_EQ(got[1].rfind("error: invalid engine response: ", 0), 0u) << got[1];
    EXPECT_EQ(got[2].rfind("error: invalid engine response: ", 0), 0u) << got[2];
    EXPECT_EQ(got[3].rfind("error: invalid engine response: ", 0), 0u) << got[3];
    EXPECT_EQ(got[4], "error: stream did not contain valid UTF-8");
    EXPECT_EQ(got[5], R"({"type":"c"})");
    EXPECT_EQ(got[6], "[1]");
    EXPECT_EQ(got[7], R"({"type":"d"})");
    EXPECT_EQ(got[8], kEnd);
}

TEST(EngineReader, BigLinesAndGarbageArriveWholeAndUnmerged) {
    ReaderRun run;
    run.start();
    // 5 << 20 is 5,242,880 'x' bytes, so the line is longer than one pipe buffer. This only passes
    // if kMaxEngineLine allows lines of more than 5 MiB.
    std::string big = "{\"type\":\"big\",\"data\":\"" + std::string(5 << 20, 'x') + "\"}";
    std::thread writer([&] {
        run.write(big + "\n");
        std::string garbage;
        for (int i = 0; i < 70000; ++i)
            garbage += static_cast<char>((i * 7919) % 256 == '\n' ? 'a' : (i * 7919) % 256);
        run.write(garbage + "\n");
        run.write("{\"type\":\"after\"}\n");
    });
    writer.join();
    auto got = run.finish();
    ASSERT_EQ(got.size(), 4u);
    const auto& first = std::get<pv::json::Value>(got[0]);
    EXPECT_EQ(first.find("data")->as_string().size(), std::size_t{5} << 20);
    EXPECT_TRUE(std::holds_alternative<pv::Error>(got[1]));
    EXPECT_EQ(text_of(got[2]), R"({"type":"after"})");
    EXPECT_EQ(text_of(got[3]), kEnd);
}

TEST(EngineReader, AnEndlessLineEndsTheReadingWithOneErrorAndBoundedMemory) {
    ::signal(SIGPIPE, SIG_IGN);
    ReaderRun run;
    run.max_line = 1 << 16;
    run.start();
    run.write(R"({"type":"hello","protocol":3})"
              "\n");
    // An engine that never ends its line: the writer goes on until the reader
    // closes its end.
    std::thread writer([fd = run.write_end.get()] {
        const std::string chunk(4096, 'x');
        // The loop only stops when the reader gives up on the line and closes the pipe, so if the
        // reader kept buffering instead, this test would hang rather than fail.
        while (os::write_fully(fd, chunk).ok()) {
        }
    });
    writer.join();
    auto got = texts(run.finish());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], R"({"protocol":3,"type":"hello"})");
    EXPECT_EQ(got[1], "error: the engine wrote a line longer than 65536 bytes");
    EXPECT_EQ(got[2], kEnd);
    // A line that is too long ends the reading just like end-of-file does, so the earlier good
    // hello no longer counts.
    EXPECT_FALSE(run.handshake->ready());
}

TEST(EngineReader, SetAsideKeepsTheNewestOfEachType) {
    ReaderRun run;
    run.start();
    // Both snapshots and the phone event are held in the latest table instead of the channel. The
    // second snapshot replaces the first, so only "other" and the disconnect reach the channel.
    run.write(R"({"type":"snapshot","n":1})"
              "\n"
              R"({"type":"phone","n":1})"
              "\n"
              R"({"type":"snapshot","n":2})"
              "\n"
              R"({"type":"other"})"
              "\n");
    auto got = texts(run.finish());
    EXPECT_EQ(got, (std::vector<std::string>{R"({"type":"other"})", kEnd}));
    auto pending = os::take_pending_events(*run.latest);
    std::vector<std::string> kept;
    for (const auto& v : pending) kept.push_back(pv::json::compact(pv::json::to_sorted(v)));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{R"({"n":1,"type":"phone"})", R"({"n":2,"type":"snapshot"})"}));
    EXPECT_TRUE(os::take_pending_events(*run.latest).empty());
}

// begin(n) makes n the current engine and clears ready. hello and ended only take effect for the
// current engine, so a late end or hello from engine 1 leaves engine 2's state alone.
TEST(Handshake, AnOldEnginesEndDoesNotClearANewerHello) {
    os::Handshake h;
    h.begin(1);
    h.hello(1, true);
    EXPECT_TRUE(h.ready());
    h.begin(2);
    EXPECT_FALSE(h.ready());
    h.hello(2, true);
    h.ended(1);  // the old reader reaches its end late
    h.hello(1, false);
    EXPECT_TRUE(h.ready());
    h.hello(1, true);  // a stale hello of the old engine does not count either
    h.ended(2);
    EXPECT_FALSE(h.ready());
}

// Snapshot of agents given as (id, state, promptId, stateSince[, question]).
std::string snapshot(const std::vector<std::vector<std::string>>& agents) {
    std::string out = R"({"type":"snapshot","agents":[)";
    for (std::size_t i = 0; i < agents.size(); ++i) {
        const auto& a = agents[i];
        if (i > 0) out += ",";
        // promptId and stateSince are inserted without quotes, so callers pass digit strings that
        // become JSON numbers. Every agent gets the handle "api" and the lastMessage "last".
        out += R"({"id":")" + a[0] + R"(","handle":"api","state":")" + a[1] + R"(","promptId":)" + a[2] +
               R"(,"stateSince":)" + a[3];
        if (a.size() > 4) out += R"(,"question":")" + a[4] + "\"";
        out += R"(,"lastMessage":"last"})";
    }
    return out + "]}";
}

// Dereferences the parse result without checking it, so callers only pass text that is known to be
// valid.
pv::json::Value parsed(const std::string& text) { return *pv::json::parse(text); }

TEST(AgentSummary, NotificationTable) {
    struct Case {
        const char* name;
        bool notify_finished;
        std::vector<std::string> snapshots;
        std::vector<std::string> titles;  // one per notification, in order
    };
    // A notification comes only from a change in an agent already seen: to needs_input, or from
    // working to waiting when notify_finished is on. A new promptId or stateSince counts as a new
    // situation, and a snapshot without an agents array keeps the previous state.
    const std::vector<Case> cases = {
        {"first snapshot never notifies", false, {snapshot({{"a", "needs_input", "1", "1"}})}, {}},
        {"working to needs_input once",
         false,
         {snapshot({{"a", "working", "1", "1"}}), snapshot({{"a", "needs_input", "1", "2"}}),
          snapshot({{"a", "needs_input", "1", "2"}})},
         {"api \xC2\xB7 Needs you"}},
        {"new prompt id notifies again",
         false,
         {snapshot({{"a", "working", "1", "1"}}), snapshot({{"a", "needs_input", "1", "2"}}),
          snapshot({{"a", "needs_input", "2", "2"}})},
         {"api \xC2\xB7 Needs you", "api \xC2\xB7 Needs you"}},
        {"a new agent never notifies",
         false,
         {snapshot({{"a", "working", "1", "1"}}),
          snapshot({{"a", "working", "1", "1"}, {"b", "needs_input", "1", "1"}})},
         {}},
        {"finished turns only with the switch",
         false,
         {snapshot({{"a", "working", "1", "1"}}), snapshot({{"a", "waiting", "1", "2"}})},
         {}},
        {"working to waiting",
         true,
         {snapshot({{"a", "working", "1", "1"}}), snapshot({{"a", "waiting", "1", "2"}}),
          snapshot({{"a", "waiting", "1", "3"}})},
         {"api \xC2\xB7 Your turn", "api \xC2\xB7 Your turn"}},
        {"idle to waiting does not",
         true,
         {snapshot({{"a", "idle", "1", "1"}}), snapshot({{"a", "waiting", "1", "2"}})},
         {}},
        {"snapshot without agents changes nothing",
         false,
         {snapshot({{"a", "working", "1", "1"}}), R"({"type":"snapshot"})",
          snapshot({{"a", "needs_input", "1", "2"}})},
         {"api \xC2\xB7 Needs you"}},
    };
    for (const auto& c : cases) {
        auto recorder = std::make_shared<Recorder>();
        // Built with the sink, notifications switched on, the case's notify_finished flag, and two
        // containers that start empty, one of which is the notified set checked in a later test.
        os::AgentSummary summary{recorder, true, c.notify_finished, {}, {}};
        for (const auto& s : c.snapshots) os::publish_agent_summary(summary, parsed(s));
        std::vector<std::string> titles;
        for (const auto& n : recorder->notes) titles.push_back(n.title);
        EXPECT_EQ(titles, c.titles) << c.name;
    }
}

TEST(AgentSummary, BodiesLabelsAndTheSwitch) {
    auto recorder = std::make_shared<Recorder>();
    os::AgentSummary summary{recorder, true, false, {}, {}};
    std::string q300(300, 'q'), q240(240, 'r');
    os::publish_agent_summary(
        summary, parsed(snapshot(
                     {{"a", "working", "1", "1"}, {"b", "working", "1", "1"}, {"c", "working", "1", "1"}})));
    os::publish_agent_summary(summary, parsed(snapshot({{"a", "needs_input", "1", "2", q300},
                                                        {"b", "needs_input", "1", "2", q240},
                                                        {"c", "needs_input", "1", "2", ""}})));
    ASSERT_EQ(recorder->notes.size(), 3u);
    EXPECT_EQ(recorder->notes[0],
              (Note{"a", "api \xC2\xB7 Needs you", std::string(240, 'q') + "\xE2\x80\xA6"}));
    EXPECT_EQ(recorder->notes[1].body, q240);
    EXPECT_EQ(recorder->notes[2].body, "last");

    // Off: seen, not sent, and not sent later either.
    summary.notifications = false;
    os::publish_agent_summary(summary, parsed(snapshot({{"a", "working", "1", "3"}})));
    os::publish_agent_summary(summary, parsed(snapshot({{"a", "needs_input", "9", "4"}})));
    summary.notifications = true;
    // The situation was recorded while notifications were off, so seeing it again after switching
    // them back on is not a change and sends nothing.
    os::publish_agent_summary(summary, parsed(snapshot({{"a", "needs_input", "9", "4"}})));
    EXPECT_EQ(recorder->notes.size(), 3u);

    auto sleeping = parsed(R"({"agents":[{"id":"z","state":"working"}]})");
    os::publish_agent_summary(summary, sleeping);
    // A handle that is not a string leaves the label empty, so the title starts straight with the
    // separator.
    os::publish_agent_summary(summary, parsed(R"({"agents":[{"id":"z","state":"needs_input","handle":7}]})"));
    EXPECT_EQ(recorder->notes.back().title, " \xC2\xB7 Needs you");
}

TEST(AgentSummary, NotifiedSetEmptiesPast4096) {
    auto recorder = std::make_shared<Recorder>();
    os::AgentSummary summary{recorder, true, false, {}, {}};
    os::publish_agent_summary(summary, parsed(snapshot({{"a", "working", "0", "0"}})));
    // Each new promptId is a new situation, so all 4097 snapshots notify. The 4097th entry pushes
    // the notified set past 4096, and at that point it is emptied completely.
    for (int i = 1; i <= 4097; ++i) {
        os::publish_agent_summary(summary, parsed(snapshot({{"a", "needs_input", std::to_string(i), "0"}})));
    }
    EXPECT_EQ(recorder->notes.size(), 4097u);
    EXPECT_TRUE(summary.notified.empty());
    // An old situation that comes back as a change notifies again.
    os::publish_agent_summary(summary, parsed(snapshot({{"a", "needs_input", "1", "0"}})));
    // promptId 1 differs from the previous 4097, and the emptied set no longer remembers it, so it
    // notifies again.
    EXPECT_EQ(recorder->notes.size(), 4098u);
}

TEST(AgentSummary, ReaderNotifiesAtOnceAndFrameSeesOnlyTheLatest) {
    ReaderRun run;
    auto recorder = std::make_shared<Recorder>();
    // Connects the summary slot and latest table to the recorder before the reader starts, so the
    // reader thread can publish each snapshot as it parses it.
    os::init_agent_summary(*run.summary, *run.latest, recorder, true, false);
    run.start();
    run.write(snapshot({{"a", "working", "1", "1"}}) + "\n" + snapshot({{"a", "needs_input", "1", "2"}}) +
              "\n");
    run.finish();
    // Both snapshots went through publish_agent_summary on the reader thread, which is how the
    // working-to-needs_input change produced a notification.
    EXPECT_EQ(recorder->notes.size(), 1u);
    auto pending = os::take_pending_events(*run.latest);
    ASSERT_EQ(pending.size(), 1u);
    // The latest table holds only the second snapshot. The first was overwritten before anything
    // was taken.
    EXPECT_EQ(pending[0].find("agents")->items()[0].find("state")->as_string(), "needs_input");
}

}  // namespace
