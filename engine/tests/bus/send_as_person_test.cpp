// Sending as the person over the bus: the deadline rules, the bus program's
// command line, how its end maps to an outcome, and the message file's life.
#include "bus/send_as_person.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "bus/bus_program.h"
#include "common/whole_file.h"
#include "support/env_var.h"
#include "support/fake_bus.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = bus::BusSendOutcome::Kind;
using testing_support::FakeBus;
using testing_support::FakeMessages;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using SteadyTime = std::chrono::steady_clock::time_point;

// Collects the directory entries whose names start with "outgoing-". The error_code overload means
// a bus folder that was never created gives an empty list instead of throwing. Every test uses
// this to check that no message file is left behind.
std::vector<fs::path> outgoing_files(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().starts_with("outgoing-")) out.push_back(e.path());
    return out;
}

// A bus program stand-in: records its calls and what the message file held.
struct Recorder {
    std::vector<std::vector<std::string>> args;
    // Time limit passed with each call, in the same order as args.
    std::vector<std::chrono::nanoseconds> limits;
    // Holds what the message file contained while the program ran, or "<unreadable>" if it could
    // not be read.
    std::vector<std::string> file_text;
    // Returned by every call. It defaults to a value-initialized HelperOutput, which the first
    // test expects to end as Posted.
    pv::Result<run::HelperOutput> result = run::HelperOutput{};
};

// Each test gets its own temporary folder. The daemon field is the status that ensure_daemon hands
// back, so a row can make the daemon check fail.
struct SendAsPerson : testing::Test {
    TempDir tmp;
    Recorder rec;
    pv::Status daemon = pv::ok();

    // Builds a SendSetup that records into rec. now defaults to the real steady clock; the
    // deadline test passes a fake clock so that the arithmetic on remaining time is exact.
    bus::SendSetup setup(std::function<SteadyTime()> now = [] { return std::chrono::steady_clock::now(); }) {
        bus::SendSetup s;
        s.ensure_daemon = [this] { return daemon; };
        s.run_program = [this](const std::vector<std::string>& a, std::chrono::nanoseconds limit) {
            rec.args.push_back(a);
            rec.limits.push_back(limit);
            // Index 14 is the message file path: agent, run, --scope, pyrvane, --id, pyrvane-you,
            // --name, the display name, --connect-to, the target, --, the engine, bus-post and the
            // target fill indexes 0 to 13. The file is read here, during the run, because it is
            // gone once send_as_person returns. at() throws if fewer arguments arrive.
            auto text = pv::read_whole_file(a.at(14));
            rec.file_text.push_back(text.ok() ? *text : "<unreadable>");
            return rec.result;
        };
        s.bus_dir = tmp.path() / "bus";
        // A fixed engine path lets the whole command line be compared word for word.
        s.engine = [] { return pv::Result<std::string>(std::string("/app/pyrvane-engine")); };
        s.now = std::move(now);
        return s;
    }
};

TEST_F(SendAsPerson, RunsTheBusProgramAsThePerson) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    const auto got = bus::send_as_person("pyrvane-codex-1", "hi there", "req-1", deadline, setup());
    EXPECT_EQ(got.kind, Kind::Posted);
    ASSERT_EQ(rec.args.size(), 1u);
    const auto& a = rec.args[0];
    ASSERT_EQ(a.size(), 16u);
    const fs::path file = a[14];
    EXPECT_EQ(file.parent_path(), tmp.path() / "bus");
    const std::string name = file.filename().string();
    // The name is the 9-character "outgoing-" prefix followed by 32 characters, which the next
    // check limits to lowercase hex digits.
    ASSERT_EQ(name.size(), 9u + 32u);
    EXPECT_TRUE(name.starts_with("outgoing-"));
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 9), std::string::npos);
    EXPECT_EQ(a, (std::vector<std::string>{"agent", "run", "--scope", "pyrvane", "--id", "pyrvane-you",
                                           "--name", "You (from Pyrvane)", "--connect-to", "pyrvane-codex-1",
                                           "--", "/app/pyrvane-engine", "bus-post", "pyrvane-codex-1",
                                           file.string(), "req-1"}));
    EXPECT_EQ(rec.file_text[0], "hi there");
    // With 30 s left the limit is 12 s, so the program never gets more than 12 s even when the
    // deadline allows more.
    EXPECT_EQ(rec.limits[0], 12s);
    EXPECT_TRUE(outgoing_files(tmp.path() / "bus").empty());
}

TEST_F(SendAsPerson, TheRunsEndMapsToAnOutcome) {
    struct Row {
        const char* name;
        pv::Result<run::HelperOutput> ran;
        pv::Status daemon;
        Kind kind;
        std::string text;
        bool ran_program;
    };
    // Builds a finished run with the given exit status and error text. Its standard output is
    // never part of the outcome.
    auto out = [](std::uint32_t status, std::string err) {
        return pv::Result<run::HelperOutput>(run::HelperOutput{status, "ignored output", std::move(err)});
    };
    // Exit 3 gives NotPosted with the first non-blank error line, with CR and blanks trimmed. Exit
    // 1 and other codes such as 137 give Unconfirmed. A runner error gives Unconfirmed with its
    // own text. A failed daemon gives NotPosted, and the program is never run.
    const Row rows[] = {
        {"posted", out(0, "noise"), pv::ok(), Kind::Posted, "", true},
        {"refused, first non-blank line", out(3, "\r\n   \r\nscope not found\r\nmore\r\n"), pv::ok(),
         Kind::NotPosted, "Vesmark Bus didn't take it: scope not found", true},
        {"refused without words", out(3, " \n"), pv::ok(), Kind::NotPosted, "Vesmark Bus didn't take it",
         true},
        {"failed", out(1, "Error: posting to Vesmark Bus\n\nCaused by:\n    boom\n"), pv::ok(),
         Kind::Unconfirmed, "Vesmark Bus didn't take it: Error: posting to Vesmark Bus", true},
        {"killed", out(137, ""), pv::ok(), Kind::Unconfirmed, "Vesmark Bus didn't take it", true},
        {"the runner failed", pv::Error("helper timed out"), pv::ok(), Kind::Unconfirmed, "helper timed out",
         true},
        {"no daemon", out(0, ""), pv::Status(pv::Error("Vesmark Bus didn't start")), Kind::NotPosted,
         "Vesmark Bus didn't start", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The fixture lives across rows, so the recorder is reset each time to keep per-row
        // counts.
        rec = Recorder{};
        rec.result = row.ran;
        daemon = row.daemon;
        const auto got = bus::send_as_person("a", "m", "k", std::chrono::steady_clock::now() + 30s, setup());
        EXPECT_EQ(got.kind, row.kind);
        EXPECT_EQ(got.text, row.text);
        EXPECT_EQ(rec.args.size(), row.ran_program ? 1u : 0u);
        EXPECT_TRUE(outgoing_files(tmp.path() / "bus").empty());
    }
}

TEST_F(SendAsPerson, DeadlinesComeBeforeTheProgram) {
    // The time the daemon check takes is what a fake clock says it took.
    auto base = std::chrono::steady_clock::now();
    // Captured by reference in ensure_daemon, so each row sets how far the check moves the clock.
    std::chrono::milliseconds check_takes{0};
    // Shared so that the clock lambda inside s and the replaced ensure_daemon both see the same
    // time.
    auto clock_now = std::make_shared<SteadyTime>(base);
    auto s = setup([clock_now] { return *clock_now; });
    // The check advances the fake clock, so the time left is measured after it. With a deadline
    // 1400 ms out and a 1000 ms check, 400 ms remain.
    s.ensure_daemon = [&, clock_now] {
        *clock_now += check_takes;
        return pv::ok();
    };
    struct Row {
        const char* name;
        std::chrono::milliseconds deadline_in;
        std::chrono::milliseconds check_takes;
        Kind kind;
        std::chrono::nanoseconds limit;  // given to the program; 0: not run
    };
    // With a 1000 ms check, a deadline 1400 ms out leaves 400 ms and gives OutOfTime, while 1500
    // ms leaves exactly 500 ms and still runs with a 500 ms limit. With 5 s left the limit is 5 s;
    // with 30 s it is capped at 12 s.
    const Row rows[] = {
        {"already past", 0ms, 0ms, Kind::OutOfTime, 0ns},
        {"400 ms left after the check", 1400ms, 1000ms, Kind::OutOfTime, 0ns},
        {"just 500 ms left", 1500ms, 1000ms, Kind::Posted, 500ms},
        {"30 s left", 30'000ms, 0ms, Kind::Posted, 12s},
        {"5 s left", 5'000ms, 0ms, Kind::Posted, 5s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rec = Recorder{};
        *clock_now = base;
        check_takes = row.check_takes;
        const auto got = bus::send_as_person("a", "m", "k", base + row.deadline_in, s);
        EXPECT_EQ(got.kind, row.kind);
        if (row.limit == 0ns) {
            EXPECT_TRUE(rec.args.empty());
        } else {
            ASSERT_EQ(rec.limits.size(), 1u);
            EXPECT_EQ(rec.limits[0], row.limit);
        }
        EXPECT_TRUE(outgoing_files(tmp.path() / "bus").empty());
    }
}

TEST_F(SendAsPerson, OneDeliveryAtATime) {
    // The first delivery holds the lock inside the bus program until released.
    std::promise<void> release;
    // Shared so the program lambda can wait on it while the promise is still held here.
    std::shared_future<void> released = release.get_future().share();
    // Set once the first delivery is inside the program and so holds the lock. The main thread
    // polls it before starting the second send.
    std::atomic<bool> inside{false};
    auto first_setup = setup();
    // Replaces the recorder, so rec only sees calls from the later sends.
    first_setup.run_program = [&](const std::vector<std::string>&, std::chrono::nanoseconds) {
        inside = true;
        released.wait();
        return pv::Result<run::HelperOutput>(run::HelperOutput{});
    };
    // Runs the first send on its own thread with a 60 s deadline, so it outlasts the second send's
    // wait.
    auto first = std::async(std::launch::async, [&] {
        return bus::send_as_person("a", "one", "1", std::chrono::steady_clock::now() + 60s, first_setup);
    });
    while (!inside) std::this_thread::sleep_for(1ms);

    const auto deadline = std::chrono::steady_clock::now() + 300ms;
    const auto second = bus::send_as_person("a", "two", "2", deadline, setup());
    EXPECT_EQ(second.kind, Kind::OutOfTime);
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);
    EXPECT_TRUE(rec.args.empty());
    // Only the first delivery's file exists while it runs.
    EXPECT_EQ(outgoing_files(tmp.path() / "bus").size(), 1u);
    // Lets the first program return, so the first send can finish and release the lock.
    release.set_value();
    EXPECT_EQ(first.get().kind, Kind::Posted);
    // Once free, the lock is taken at once.
    EXPECT_EQ(bus::send_as_person("a", "three", "3", std::chrono::steady_clock::now() + 30s, setup()).kind,
              Kind::Posted);
}

TEST_F(SendAsPerson, FailuresBeforeTheRunAreNotPosted) {
    auto s = setup();
    // A failed engine lookup gives NotPosted carrying the lookup's own text, and no message file
    // is left.
    s.engine = [] { return pv::Result<std::string>(pv::Error("couldn't find the engine program")); };
    auto got = bus::send_as_person("a", "m", "k", std::chrono::steady_clock::now() + 30s, s);
    EXPECT_EQ(got.kind, Kind::NotPosted);
    EXPECT_EQ(got.text, "couldn't find the engine program");
    EXPECT_TRUE(outgoing_files(tmp.path() / "bus").empty());

    s = setup();
    // The bus folder would sit under a regular file, so it cannot be created. The send is
    // NotPosted and the program is never run.
    s.bus_dir = tmp.write("a-file", "x") / "bus";
    got = bus::send_as_person("a", "m", "k", std::chrono::steady_clock::now() + 30s, s);
    EXPECT_EQ(got.kind, Kind::NotPosted);
    EXPECT_FALSE(got.text.empty());
    EXPECT_TRUE(rec.args.empty());
}

// The whole road: the fake bus program runs the engine's bus-post, which
// posts to a loopback fake of the bus.
TEST(SendAsPersonThroughTheBus, ExitCodesBecomeOutcomes) {
    TempDir tmp;
    FakeBus fake;
    FakeMessages messages;
    ScopedEnv bin("PYRVANE_BUS_BIN", fake.program().string());
    ScopedEnv dir("FAKE_BUS_DIR", fake.dir().string());
    ScopedEnv local("LOCALAPPDATA", tmp.path().string());
    ScopedEnv engine("PYRVANE_ENGINE_BIN", std::string(PV_ENGINE_BIN));
    // The fake bus program gets the loopback server's address and the token that bus-post sends.
    fake.set("address", messages.address("/"));
    fake.set("token", "agent-token-9");
    bus::SendSetup s = bus::standard_send_setup();
    // Only the daemon check is replaced; the engine lookup and the program run are the real ones.
    s.ensure_daemon = [] { return pv::ok(); };
    EXPECT_EQ(s.bus_dir, tmp.path() / "Vesmark Pyrvane" / "bus");
    struct Row {
        const char* name;
        int status;
        Kind kind;
        std::string text;
    };
    // The HTTP status of the loopback server travels through bus-post's exit code: 200 gives
    // Posted, 403 gives NotPosted with the refusal text, and 503 gives Unconfirmed.
    const Row rows[] = {
        {"taken", 200, Kind::Posted, ""},
        {"refused", 403, Kind::NotPosted,
         "Vesmark Bus didn't take it: Vesmark Bus refused the message (403)"},
        {"failed", 503, Kind::Unconfirmed, "Vesmark Bus didn't take it: Error: posting to Vesmark Bus"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Sets the status the loopback server answers with for the next post.
        messages.answer_with(row.status, "{}");
        const auto got = bus::send_as_person("pyrvane-claude-1", "hello", "key-1",
                                             std::chrono::steady_clock::now() + 15s, s);
        EXPECT_EQ(got.kind, row.kind);
        EXPECT_EQ(got.text, row.text);
        EXPECT_TRUE(outgoing_files(s.bus_dir).empty());
    }
    const auto seen = messages.seen();
    // One request for each row, 403 and 503 included.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].authorization, "Bearer agent-token-9");
    // The idempotency key carries the "pyrvane-" prefix in front of the caller's "key-1".
    EXPECT_NE(seen[0].body.find("\"idempotencyKey\": \"pyrvane-key-1\""), std::string::npos);
    EXPECT_NE(seen[0].body.find("\"to\": \"pyrvane-claude-1\""), std::string::npos);
    // The message text follows a lead-in ending in "inbox):" and a blank line, written as JSON
    // escape sequences.
    EXPECT_NE(seen[0].body.find("inbox):\\n\\nhello\""), std::string::npos);
}

}  // namespace
