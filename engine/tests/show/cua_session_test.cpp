// Show me's driver sessions against the fake driver's `mcp` command, an MCP
// server made with the MCP TypeScript SDK (tests/data/fake_cua_mcp_server.cjs):
// the handshake, the three tools with their answers as structured content
// and as JSON text, the refusals before anything is sent, the queue and the
// deadlines, the answers that stand for errors, a server that misbehaves,
// and the end of the child and the thread with the last handle.
#include "show/cua_session.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "computer/driver_fixture.h"
#include "support/env_var.h"
#include "support/mcp_sdk.h"

namespace {

using namespace std::chrono_literals;
using pv::json::Sorted;
using show::cua::CuaSession;
namespace fs = std::filesystem;

// The threads of this process named "show-cua".
int session_threads() {
    int n = 0;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) return -1;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == "show-cua") ++n;
    }
    ::closedir(dir);
    return n;
}

// Whether the process runs (exists and is no zombie).
bool alive(pid_t pid) {
    const std::string stat = driver_test::read_text("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Its process group, from /proc/<pid>/stat.
long group_of(pid_t pid) {
    const std::string text = driver_test::read_text("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    char state = 0;
    long parent = 0, group = 0;
    rest >> state >> parent >> group;
    return group;
}

class CuaSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_pipe_ = std::signal(SIGPIPE, SIG_IGN);  // as the engine has it
        const std::string node = testing_support::program_in_path("node");
        const std::string npm = testing_support::program_in_path("npm");
        if (node.empty() || npm.empty())
            GTEST_SKIP() << "node or npm is not installed (scripts/install-deps.sh installs npm); the fake "
                            "driver's MCP server needs both";
        auto modules = testing_support::mcp_sdk_modules(npm);
        ASSERT_TRUE(modules.ok()) << modules.error().full_text();
        node_path_.emplace("NODE_PATH", modules->string());
        // Sessions of earlier tests end within moments of their last handle.
        ASSERT_TRUE(driver_test::wait_for([] { return session_threads() == 0; }, 20s));
    }
    void TearDown() override { std::signal(SIGPIPE, old_pipe_); }

    CuaSession open() {
        pv::Result<CuaSession> session = show::cua::connect();
        EXPECT_TRUE(session.ok()) << session.error().full_text();
        return std::move(session).value();
    }

    // A request offered straight to the session's queue, with its answer.
    struct Offered {
        std::future<show::cua::CuaReply> answer;
        runtime::SendOutcome outcome;
    };
    static Offered offer(CuaSession& s, const std::string& tool, Sorted args,
                         std::chrono::milliseconds limit) {
        std::promise<show::cua::CuaReply> reply;
        Offered o{reply.get_future(), runtime::SendOutcome::closed};
        o.outcome = s.offer(show::cua::CuaRequest{
            tool, std::move(args), std::chrono::steady_clock::now() + limit, std::move(reply)});
        return o;
    }

    // Waits for the file `mark` (the server got the call that names it).
    bool marked(const fs::path& mark) {
        return driver_test::wait_for([&] { return fs::exists(mark); }, 20s);
    }

    driver_test::DriverWorld world;
    std::optional<testing_support::ScopedEnv> node_path_;
    void (*old_pipe_)(int) = SIG_DFL;
};

TEST_F(CuaSessionTest, TheSdkServerAnswersEachToolAsStructuredContentAndAsText) {
    CuaSession s = open();
    const Sorted windows =
        Sorted::parse(R"({"windows":[{"app_name":"Files","bounds":{"height":600,"width":800,"x":10,
        "y":20},"is_on_screen":true,"layer":0,"pid":4242,"title":"Home","window_id":7,"z_index":0}]})");
    show::cua::CuaReply structured = show::cua::call(s, "list_windows", Sorted::object(), 20s);
    ASSERT_TRUE(structured.ok()) << structured.error().full_text();
    EXPECT_EQ(*structured, windows);
    show::cua::CuaReply text = show::cua::call(s, "list_windows", Sorted{{"form", "text"}}, 20s);
    ASSERT_TRUE(text.ok()) << text.error().full_text();
    EXPECT_EQ(*text, windows);

    const Sorted asked = Sorted::parse(
        R"({"include_screenshot":false,"max_elements":400,"pid":4242,"tree_format":"elements","window_id":7})");
    show::cua::CuaReply state = show::cua::call(s, "get_window_state", asked, 20s);
    ASSERT_TRUE(state.ok()) << state.error().full_text();
    EXPECT_EQ((*state)["asked"], asked);
    ASSERT_EQ((*state)["elements"].size(), 2u);
    EXPECT_EQ((*state)["elements"][1],
              Sorted::parse(R"({"frame":{"height":20,"width":200,"x":100,"y":40},"label":"Name",
                  "role":"text field","value":"report.txt"})"));

    // The child's environment, its standard error and its process group.
    show::cua::CuaReply ended = show::cua::call(s, "end_session", Sorted::object(), 20s);
    ASSERT_TRUE(ended.ok()) << ended.error().full_text();
    EXPECT_EQ((*ended)["env"], Sorted::parse(R"({"CUA_DRIVER_RS_UPDATE_CHECK":"false","DO_NOT_TRACK":"1"})"));
    EXPECT_EQ((*ended)["stderr"], "/dev/null");
    const pid_t pid = (*ended)["pid"].get<pid_t>();
    EXPECT_EQ(group_of(pid), pid);
    // It was started as the driver's MCP command.
    const std::vector<std::string> calls = world.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "mcp --socket " + world.socket().string()), calls.end());

    // The last handle goes: the child and the thread end.
    EXPECT_EQ(session_threads(), 1);
    {
        CuaSession copy = s;
        (void)copy;
    }
    EXPECT_TRUE(alive(pid));  // a copy going is not the last
    { CuaSession last = std::move(s); }
    EXPECT_TRUE(driver_test::wait_for([&] { return !alive(pid); }, 20s));
    EXPECT_TRUE(driver_test::wait_for([&] { return session_threads() == 0; }, 20s));
}

// Refused before anything is queued: the server sees no call.
TEST_F(CuaSessionTest, RefusalsBeforeAnythingIsSent) {
    CuaSession s = open();
    const fs::path mark = world.dir() / "mark";
    struct Row {
        const char* name;
        std::string tool;
        Sorted args;
        std::string error;
    };
    const Row rows[] = {
        {"cua-1.1 another tool", "list_apps", Sorted{{"mark", mark.string()}},
         "Show me doesn't use list_apps"},
        {"cua-1.2 a name that differs in case", "List_windows", Sorted::object(),
         "Show me doesn't use List_windows"},
        {"cua-1.3 an array", "list_windows", Sorted::array({mark.string()}), "arguments must be an object"},
        {"cua-1.4 a string", "get_window_state", Sorted("{}"), "arguments must be an object"},
        {"cua-1.5 null", "end_session", Sorted(nullptr), "arguments must be an object"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        show::cua::CuaReply r = show::cua::call(s, row.tool, row.args, 20s);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().full_text(), row.error);
    }
    EXPECT_FALSE(fs::exists(mark));
    EXPECT_TRUE(show::cua::call(s, "list_windows", Sorted::object(), 20s).ok());
}

// Answers that stand for errors, and the first text item as the value.
TEST_F(CuaSessionTest, AnswersThatAreErrorsOrTextOnly) {
    CuaSession s = open();
    struct Row {
        const char* name;
        Sorted args;
        std::optional<Sorted> value;
        std::string error;
    };
    const Row rows[] = {
        {"cua-2.1 isError with its text", Sorted{{"fake", "refuse"}}, std::nullopt, "window 7 is gone"},
        {"cua-2.2 isError without text", Sorted{{"fake", "refuse-silently"}}, std::nullopt,
         "Cua Driver refused"},
        // A later text item that is JSON is not looked at.
        {"cua-2.3 a first text item that is not JSON", Sorted{{"fake", "not-json"}}, std::nullopt,
         "Cua Driver's answer had no data"},
        {"cua-2.4 null structured content, text not JSON", Sorted{{"fake", "null-structured"}}, std::nullopt,
         "Cua Driver's answer had no data"},
        {"cua-2.5 null structured content, JSON text", Sorted{{"fake", "null-structured"}, {"json", true}},
         Sorted{{"from", "text"}}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        show::cua::CuaReply r = show::cua::call(s, "get_window_state", row.args, 20s);
        if (row.value) {
            ASSERT_TRUE(r.ok()) << r.error().full_text();
            EXPECT_EQ(*r, *row.value);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().full_text(), row.error);
        }
    }
}

// A line that is not JSON and an answer to an id never asked are passed
// over; a child that ends in the middle of a call fails that call and every
// later one, at once, and the session goes on answering.
TEST_F(CuaSessionTest, AServerThatMisbehaves) {
    CuaSession s = open();
    for (const char* fake : {"garbage", "unknown-id"}) {
        SCOPED_TRACE(fake);
        show::cua::CuaReply r = show::cua::call(s, "list_windows", Sorted{{"fake", fake}}, 20s);
        ASSERT_TRUE(r.ok()) << r.error().full_text();
        EXPECT_EQ((*r)["windows"][0]["window_id"], 7);
    }
    show::cua::CuaReply gone = show::cua::call(s, "list_windows", Sorted{{"fake", "exit"}}, 20s);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().full_text(), "Cua Driver: the connection ended");
    const auto asked = std::chrono::steady_clock::now();
    show::cua::CuaReply later = show::cua::call(s, "end_session", Sorted::object(), 20s);
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error().full_text(), "Cua Driver: the connection ended");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
}

// One call in flight and eight waiting: a ninth is refused at once; the eight
// are answered in turn once the first is done.
TEST_F(CuaSessionTest, ANinthCallWhileEightWaitIsRefused) {
    CuaSession s = open();
    const fs::path mark = world.dir() / "slow";
    Offered slow =
        offer(s, "get_window_state", Sorted{{"fake", "slow"}, {"ms", 2000}, {"mark", mark.string()}}, 30s);
    ASSERT_EQ(slow.outcome, runtime::SendOutcome::sent);
    ASSERT_TRUE(marked(mark));
    std::vector<Offered> waiting;
    for (int i = 0; i < 8; ++i) {
        waiting.push_back(offer(s, "list_windows", Sorted::object(), 30s));
        ASSERT_EQ(waiting.back().outcome, runtime::SendOutcome::sent) << i;
    }
    const auto asked = std::chrono::steady_clock::now();
    show::cua::CuaReply ninth = show::cua::call(s, "list_windows", Sorted::object(), 20s);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    ASSERT_FALSE(ninth.ok());
    EXPECT_EQ(ninth.error().full_text(), "the connection to Cua Driver closed");
    ASSERT_EQ(slow.answer.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(slow.answer.get().ok());
    for (Offered& o : waiting) {
        ASSERT_EQ(o.answer.wait_for(30s), std::future_status::ready);
        show::cua::CuaReply r = o.answer.get();
        EXPECT_TRUE(r.ok()) << r.error().full_text();
    }
}

// Deadlines: one that passes while an earlier call runs is never sent; a
// call that outlasts its own is answered as expired; a caller whose call
// waits behind a slow one stops waiting at its limit.
TEST_F(CuaSessionTest, Deadlines) {
    CuaSession s = open();
    const fs::path slow_mark = world.dir() / "slow", late_mark = world.dir() / "late";
    Offered slow = offer(s, "get_window_state",
                         Sorted{{"fake", "slow"}, {"ms", 1500}, {"mark", slow_mark.string()}}, 30s);
    ASSERT_TRUE(marked(slow_mark));
    Offered late = offer(s, "list_windows", Sorted{{"mark", late_mark.string()}}, 100ms);
    ASSERT_EQ(late.answer.wait_for(30s), std::future_status::ready);
    show::cua::CuaReply expired = late.answer.get();
    ASSERT_FALSE(expired.ok());
    EXPECT_EQ(expired.error().full_text(), "Expired before dispatch");
    EXPECT_FALSE(fs::exists(late_mark));
    EXPECT_TRUE(slow.answer.get().ok());

    // The session bounds the call by what is left of its deadline.
    Offered outlasting = offer(s, "get_window_state", Sorted{{"fake", "slow"}, {"ms", 3000}}, 500ms);
    ASSERT_EQ(outlasting.answer.wait_for(30s), std::future_status::ready);
    show::cua::CuaReply cut = outlasting.answer.get();
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().full_text(), "Cua Driver: Cua Driver call expired");

    // The caller's own wait: the answer would come only after the slow call.
    const fs::path busy_mark = world.dir() / "busy";
    Offered busy = offer(s, "get_window_state",
                         Sorted{{"fake", "slow"}, {"ms", 3000}, {"mark", busy_mark.string()}}, 30s);
    ASSERT_TRUE(marked(busy_mark));
    show::cua::CuaReply waited = show::cua::call(s, "list_windows", Sorted::object(), 300ms);
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error().full_text(), "Cua Driver took too long (list_windows)");
    EXPECT_TRUE(busy.answer.get().ok());
    // The session still serves.
    EXPECT_TRUE(show::cua::call(s, "list_windows", Sorted::object(), 20s).ok());
}

// A server that never answers the handshake: connect gives up after 10 s,
// and the thread ends the child by itself afterwards.
TEST_F(CuaSessionTest, AHandshakeNeverAnswered) {
    testing_support::ScopedEnv silent("PV_FAKE_CUA_MCP", "silent");
    const auto asked = std::chrono::steady_clock::now();
    pv::Result<CuaSession> session = show::cua::connect();
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().full_text(), "Cua Driver didn't answer");
    EXPECT_GE(took, 9500ms);
    EXPECT_LT(took, 15s);
    EXPECT_TRUE(driver_test::wait_for([&] { return session_threads() == 0; }, 20s));
}

// Start-up failures that need no server.
TEST_F(CuaSessionTest, StartUpFailures) {
    struct Row {
        const char* name;
        std::string program;
        std::string error;
    };
    const Row rows[] = {
        {"cua-3.1 no such program", "/nonexistent/cua-driver",
         "starting Cua Driver's connection: No such file or directory"},
        // The transport's description follows: the write or the read failed.
        {"cua-3.2 a program that ends at once", "/bin/false", "connecting to Cua Driver: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pv::Result<CuaSession> session = show::cua::connect(computer::DriverCommand{row.program, {"mcp"}});
        ASSERT_FALSE(session.ok());
        EXPECT_EQ(session.error().full_text().substr(0, row.error.size()), row.error);
    }
    EXPECT_TRUE(driver_test::wait_for([&] { return session_threads() == 0; }, 20s));
}

// Without a driver program nothing is started at all.
TEST(CuaSession, NotInstalledStartsNothing) {
    driver_test::DriverWorld world;
    testing_support::ScopedEnv no_program("PYRVANE_CUA_BIN", std::nullopt);
    ASSERT_TRUE(driver_test::wait_for([] { return session_threads() == 0; }, 20s));
    pv::Result<CuaSession> session = show::cua::connect();
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().full_text(), "Cua Driver isn't installed");
    EXPECT_EQ(session_threads(), 0);
    EXPECT_TRUE(world.calls().empty());
}

}  // namespace
