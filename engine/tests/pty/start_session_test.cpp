// Starting hosted sessions: real hosts of the engine built with the tests,
// in a private support and socket folder, and stand-in engines that fail,
// end at once or never come up.
#include "pty/start_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "common/whole_file.h"
#include "pty/client.h"
#include "pty/protocol.h"
#include "pty/session_alive.h"
#include "support/pty_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::PtyEnv;

namespace {

pty::host::StartOptions engine_options(const std::string& engine, std::chrono::milliseconds wait = 10s) {
    pty::host::StartOptions options;
    options.engine = [engine]() -> pv::Result<fs::path> { return fs::path(engine); };
    options.wait = wait;
    return options;
}

const pty::host::StartOptions kTestEngine = engine_options(PV_ENGINE_BIN);

model::Spec probe_spec() { return model::Spec{"/", PV_TTY_PROBE_BIN, {}, {}}; }

// Stops a started session and waits until its host is gone (it is collected
// by the starter's background thread).
void stop(const model::Session& session) {
    (void)pty::request(session.name, pty::request_object(pty::Op::stop));
    for (int i = 0; i < 500 && ::kill(static_cast<pid_t>(session.host_pid), 0) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    ::kill(static_cast<pid_t>(session.host_pid), SIGKILL);
    ::kill(-static_cast<pid_t>(session.child_pid), SIGKILL);
}

class StartSession : public ::testing::Test {
protected:
    PtyEnv env;
};

TEST_F(StartSession, GivesTheHostsSession) {
    auto started = pty::host::start_session("t1", probe_spec(), kTestEngine);
    ASSERT_TRUE(started.ok()) << started.error().full_text();
    const model::Session session = *started;
    EXPECT_EQ(session.name, "t1");
    EXPECT_TRUE(pty::session_alive(session));
    EXPECT_NE(session.child_pid, 0u);
    EXPECT_FALSE(fs::exists(env.file("t1.spec.json")));  // taken by the host

    auto info = pty::info("t1");
    ASSERT_TRUE(info.ok()) << info.error().full_text();
    EXPECT_TRUE(info->alive);
    EXPECT_EQ(info->child_pid, session.child_pid);

    // Mend: a second start under a live name fails, and leaves the running
    // session and the folder as they were, instead of giving the old
    // session's record for a new one.
    auto again = pty::host::start_session("t1", model::Spec{"/", "/bin/cat", {}, {}}, kTestEngine);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().full_text(), "another session already has this name");
    EXPECT_FALSE(fs::exists(env.file("t1.spec.json")));
    auto still = pty::info("t1");
    ASSERT_TRUE(still.ok());
    EXPECT_EQ(still->child_pid, session.child_pid);

    stop(session);
    EXPECT_NE(::kill(static_cast<pid_t>(session.host_pid), 0), 0);  // ended and collected
    EXPECT_EQ(*pv::read_whole_file(env.file("t1.ended")), "ended");
}

TEST_F(StartSession, ReturnsTheHostsOwnFailure) {
    // start-1.2 the host cannot start the program: its error file's text,
    // once the host has ended and long before the wait runs out
    const auto before = std::chrono::steady_clock::now();
    auto missing =
        pty::host::start_session("t1", model::Spec{"/", "/nonexistent/agent", {}, {}}, kTestEngine);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().full_text(), "couldn't start /nonexistent/agent: No such file or directory");
    EXPECT_LT(std::chrono::steady_clock::now() - before, pty::host::kStartWait);
    EXPECT_FALSE(fs::exists(env.file("t1.error.txt")));  // consumed
}

// Failures before the host runs, and hosts that never report themselves.
TEST_F(StartSession, Failures) {
    struct Row {
        const char* name;
        std::string session;
        model::Spec spec;
        pty::host::StartOptions options;
        std::string old_error;  // an error file left by an earlier start
        std::string want;
    };
    const model::Spec cat{"/", "/bin/cat", {}, {}};
    pty::host::StartOptions no_engine;
    no_engine.engine = []() -> pv::Result<fs::path> {
        return pv::Error("cannot find the running engine program");
    };
    const Row rows[] = {
        {"start-2.1 a name that breaks the rule", "a_b", cat, kTestEngine, "", "invalid session name"},
        {"start-2.2 a path that is not UTF-8", "t2", model::Spec{"/", "/bin/\xff", {}, {}}, kTestEngine, "",
         "path contains invalid UTF-8 characters"},
        {"start-2.3 no engine program", "t3", cat, no_engine, "", "cannot find the running engine program"},
        {"start-2.4 an engine that cannot be started", "t4", cat, engine_options("/nonexistent/engine"), "",
         "starting the session: No such file or directory"},
        // /bin/true ends at once and leaves no error file; the earlier
        // failure text is not taken for this start's
        {"start-2.5 a host that ends without a word", "t5", cat, engine_options("/bin/true"), "old failure",
         "the session didn't start"},
        // the fake agent waits until it is killed
        {"start-2.6 a host that never comes up", "t6", cat, engine_options(PV_FAKE_AGENT_BIN, 300ms), "",
         "the session didn't start"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.old_error.empty()) std::ofstream(env.file(row.session + ".error.txt")) << row.old_error;
        auto started = pty::host::start_session(row.session, row.spec, row.options);
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error().full_text(), row.want);
        EXPECT_FALSE(fs::exists(env.file(row.session + ".json")));
        EXPECT_FALSE(fs::exists(env.file(row.session + ".error.txt")));
    }
    // Nothing was written for the name that breaks the rule.
    EXPECT_FALSE(fs::exists(env.file("a_b.spec.json")));
}

}  // namespace
