// `attach` through `pyrvane-engine serve`: a fake Claude Code in a pane of a
// private tmux server gets a terminal window running tmux's attach command,
// a hosted session gets its window as `focus` gives it, and an agent serve
// does not know is not in a tmux session. The terminal is a stand-in that
// records its arguments.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <list>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "model/request.h"
#include "pty/client.h"
#include "pty/protocol.h"
#include "pty/start_session.h"
#include "run/run_helper.h"
#include "support/env_var.h"
#include "support/live_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::LiveProcess;

constexpr auto kSoon = 20s;  // generous: the suite runs in parallel

std::string type_of(const json& j) { return j.is_object() ? j.value("type", "") : ""; }

class AttachThroughServe : public ::testing::Test {
protected:
    void SetUp() override {
        if (::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux here";
        for (const char* dir : {"local", "home", "run", "bin", "proj"})
            fs::create_directories(tmp_.path() / dir);
        fs::permissions(tmp_.path() / "run", fs::perms::owner_all);
        fs::copy_file(PV_FAKE_AGENT_BIN, tmp_.path() / "bin" / "claude");
        socket_ = (tmp_.path() / "tmux.sock").string();
        record_ = tmp_.path() / "terminal.txt";
        // serve, the hosted session and the tmux server see the same support
        // folder; serve's terminal is the recorder.
        env_.emplace_back("LOCALAPPDATA", (tmp_.path() / "local").string());
        env_.emplace_back("XDG_RUNTIME_DIR", (tmp_.path() / "run").string());
        env_.emplace_back("TMUX", std::nullopt);
        env_.emplace_back("PYRVANE_TERMINAL", std::string(PV_ARG_RECORDER_BIN));
        env_.emplace_back("PV_RECORD_FILE", record_.string());
        serve_ = std::make_unique<LiveProcess>(
            testing_support::engine_argv({"serve"}),
            std::vector<std::string>{"APPDATA=" + (tmp_.path() / "roaming").string(),
                                     "USERPROFILE=" + (tmp_.path() / "home").string()});
        ASSERT_TRUE(serve_->started());
        ASSERT_TRUE(serve_->read_line(LiveProcess::out, kSoon).has_value());  // hello
    }

    void TearDown() override {
        if (serve_) {
            (void)serve_->write("{\"type\":\"shutdown\"}\n");
            EXPECT_EQ(serve_->wait_exit(kSoon), 0);
        }
        if (tmux_started_) (void)tmux({"kill-server"});
        if (session_) {
            (void)pty::request(session_->name, pty::request_object(pty::Op::stop));
            for (int i = 0; i < 100 && ::kill(static_cast<pid_t>(session_->host_pid), 0) == 0; ++i)
                std::this_thread::sleep_for(20ms);
            ::kill(static_cast<pid_t>(session_->host_pid), SIGKILL);
            ::kill(-static_cast<pid_t>(session_->child_pid), SIGKILL);
        }
    }

    std::optional<std::string> tmux(std::vector<std::string> args) {
        run::Command cmd;
        cmd.program = "tmux";
        cmd.args = {"-S", socket_, "-f", "/dev/null"};
        cmd.args.insert(cmd.args.end(), args.begin(), args.end());
        auto out = run::run_helper(cmd, 10s);
        if (!out.ok() || out->status != 0) return std::nullopt;
        return out->stdout;
    }

    // The fake agent in a pane of the private server; its pid, or 0.
    int start_in_tmux() {
        tmux_started_ = true;
        const std::string claude = (tmp_.path() / "bin" / "claude").string();
        if (!tmux({"new-session", "-d", "-s", "t", "-x", "120", "-y", "30", "-c",
                   (tmp_.path() / "proj").string(), claude}))
            return 0;
        auto pid = tmux({"display-message", "-p", "-t", "t", "#{pane_pid}"});
        return pid ? std::atoi(pid->c_str()) : 0;
    }

    // The fake agent in a hosted session; its pid, or 0.
    int start_hosted() {
        pty::host::StartOptions options;
        options.engine = []() -> pv::Result<fs::path> { return fs::path(PV_ENGINE_BIN); };
        const fs::path claude = tmp_.path() / "bin" / "claude";
        auto started = pty::host::start_session(
            "attach", model::Spec{tmp_.path() / "proj", claude.string(), {}, {}}, options);
        EXPECT_TRUE(started.ok()) << started.error().full_text();
        if (!started.ok()) return 0;
        session_ = *started;
        return static_cast<int>(session_->child_pid);
    }

    // The agent with this pid, once a snapshot lists it.
    std::optional<json> listed(int pid) {
        if (!serve_->write("{\"type\":\"refresh\"}\n")) return std::nullopt;
        json found;
        auto snapshot = serve_->read_line_where(LiveProcess::out, kSoon, [&](const std::string& l) {
            const json j = json::parse(l, nullptr, false);
            if (type_of(j) != "snapshot") return false;
            for (const json& a : j["agents"])
                if (a.value("pid", 0) == pid) found = a;
            return !found.is_null();
        });
        if (!snapshot) return std::nullopt;
        return found;
    }

    std::optional<json> attach(const std::string& request_id, const std::string& agent_id) {
        const json request = {{"type", "attach"}, {"requestId", request_id}, {"agentId", agent_id}};
        if (!serve_->write(request.dump() + "\n")) return std::nullopt;
        auto result = serve_->read_line_where(LiveProcess::out, kSoon, [&](const std::string& l) {
            const json j = json::parse(l, nullptr, false);
            return type_of(j) == "attachResult" && j.value("requestId", "") == request_id;
        });
        if (!result) return std::nullopt;
        return json::parse(*result);
    }

    // What the stand-in terminal was started with, once it contains `text`
    // (its whole record after the deadline).
    std::string recorded_once(const std::string& text) {
        std::string got;
        for (const auto until = std::chrono::steady_clock::now() + kSoon;
             got.find(text) == std::string::npos && std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(20ms)) {
            std::ifstream in(record_);
            std::stringstream all;
            all << in.rdbuf();
            got = all.str();
        }
        return got;
    }

    testing_support::TempDir tmp_;
    std::string socket_;
    fs::path record_;
    std::list<testing_support::ScopedEnv> env_;
    std::unique_ptr<LiveProcess> serve_;
    bool tmux_started_ = false;
    std::optional<model::Session> session_;
};

TEST_F(AttachThroughServe, ATmuxPaneOpensInATerminalRunningTmuxAttach) {
    const int pid = start_in_tmux();
    ASSERT_GT(pid, 0);
    const auto agent = listed(pid);
    ASSERT_TRUE(agent.has_value());
    ASSERT_TRUE((*agent)["tmux"].is_object()) << agent->dump();
    const std::string target = (*agent)["tmux"]["target"].get<std::string>();
    EXPECT_EQ(target, "t:0.0");

    const auto result = attach("a1", (*agent)["id"].get<std::string>());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->dump(), R"({"message":null,"ok":true,"requestId":"a1","type":"attachResult"})");
    // The terminal's arguments end with the pane's attach command (the
    // recorder writes one argument a line, then an empty line).
    const std::string tail = "\n-S\n" + socket_ + "\nattach-session\n-t\n" + target + "\n\n";
    const std::string args = recorded_once(tail);
    ASSERT_GE(args.size(), tail.size()) << args;
    EXPECT_EQ(args.substr(args.size() - tail.size()), tail) << args;

    // An agent serve does not know is not in a tmux session.
    const auto unknown = attach("a2", "no-such-agent");
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(
        unknown->dump(),
        R"({"message":"agent is not in a tmux session","ok":false,"requestId":"a2","type":"attachResult"})");

    // An id that is not text, or none, is a bad line like any other: reported
    // on standard error and not answered.
    for (const std::string bad :
         {R"({"type":"attach","requestId":"a3","agentId":7})", R"({"type":"attach","requestId":"a4"})"}) {
        SCOPED_TRACE(bad);
        auto read = model::Request::from_line(bad);
        ASSERT_FALSE(read.ok());
        ASSERT_TRUE(serve_->write(bad + "\n"));
        const std::string report = "pyrvane-engine: bad request (" + read.error().full_text() + ")";
        EXPECT_EQ(serve_->read_line_where(LiveProcess::err, kSoon, [&](auto& l) { return l == report; }),
                  report);
    }
    // Lines are answered in order: the answer to this one comes after
    // anything the bad lines could have given.
    ASSERT_TRUE(attach("a5", "no-such-agent").has_value());
    for (const std::string& l : serve_->skipped(LiveProcess::out)) {
        EXPECT_EQ(l.find(R"("requestId":"a3")"), std::string::npos) << l;
        EXPECT_EQ(l.find(R"("requestId":"a4")"), std::string::npos) << l;
    }
}

TEST_F(AttachThroughServe, AHostedSessionOpensAsFocusOpensIt) {
    const int pid = start_hosted();
    ASSERT_GT(pid, 0);
    const auto agent = listed(pid);
    ASSERT_TRUE(agent.has_value());
    ASSERT_EQ((*agent)["route"].value("via", ""), "pty") << agent->dump();

    // No window shows the session: a new terminal attaches to it.
    const auto result = attach("p1", (*agent)["id"].get<std::string>());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->dump(), R"({"message":null,"ok":true,"requestId":"p1","type":"attachResult"})");
    const std::string tail = "\nattach\n" + session_->name + "\n\n";
    const std::string args = recorded_once(tail);
    EXPECT_NE(args.find(tail), std::string::npos) << args;
}

}  // namespace
