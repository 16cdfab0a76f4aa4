// An `answer` sent through `pyrvane-engine serve` the moment its question
// shows in the snapshot, to a fake Claude Code (pv_dialog_agent) that writes
// its hook event first and draws its permission dialog only later, as the
// real one does; in a hosted session and in a pane of a private tmux server.
// The answer must arrive and be reported so; an agent that never draws and
// never reads gets "uncertain", never ok.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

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

constexpr auto kSoon = 15s;  // generous: the suite runs in parallel
constexpr std::string_view kDialog = "Do you want to proceed?";

// A terminal the fake agent runs in, reached as serve reaches it.
class Terminal {
public:
    virtual ~Terminal() = default;
    // Starts argv in `cwd`; the agent's pid, or 0.
    virtual int start(const std::vector<std::string>& argv, const fs::path& cwd) = 0;
    virtual std::string screen() const = 0;
};

class PtyTerminal final : public Terminal {
public:
    ~PtyTerminal() override {
        if (!session_) return;
        (void)pty::request(session_->name, pty::request_object(pty::Op::stop));
        for (int i = 0; i < 100 && ::kill(static_cast<pid_t>(session_->host_pid), 0) == 0; ++i)
            std::this_thread::sleep_for(20ms);
        ::kill(static_cast<pid_t>(session_->host_pid), SIGKILL);
        ::kill(-static_cast<pid_t>(session_->child_pid), SIGKILL);
    }
    int start(const std::vector<std::string>& argv, const fs::path& cwd) override {
        pty::host::StartOptions options;
        options.engine = []() -> pv::Result<fs::path> { return fs::path(PV_ENGINE_BIN); };
        auto started = pty::host::start_session(
            "answer", model::Spec{cwd, argv.front(), {argv.begin() + 1, argv.end()}, {}}, options);
        EXPECT_TRUE(started.ok()) << started.error().full_text();
        if (!started.ok()) return 0;
        session_ = *started;
        return static_cast<int>(session_->child_pid);
    }
    std::string screen() const override {
        auto s = session_ ? pty::screen(session_->name) : pv::Result<std::string>(std::string());
        return s.ok() ? *s : "";
    }

private:
    std::optional<model::Session> session_;
};

class TmuxTerminal final : public Terminal {
public:
    explicit TmuxTerminal(fs::path socket) : socket_(std::move(socket)) {}
    ~TmuxTerminal() override {
        if (started_) (void)tmux({"kill-server"});
    }
    int start(const std::vector<std::string>& argv, const fs::path& cwd) override {
        std::vector<std::string> args = {"new-session", "-d", "-s", "t",  "-x",
                                         "120",         "-y", "30", "-c", cwd.string()};
        args.insert(args.end(), argv.begin(), argv.end());
        started_ = true;
        if (!tmux(args)) return 0;
        auto pid = tmux({"display-message", "-p", "-t", "t", "#{pane_pid}"});
        return pid ? std::atoi(pid->c_str()) : 0;
    }
    std::string screen() const override { return tmux({"capture-pane", "-p", "-t", "t"}).value_or(""); }

private:
    std::optional<std::string> tmux(std::vector<std::string> args) const {
        run::Command cmd;
        cmd.program = "tmux";
        cmd.args = {"-S", socket_.string(), "-f", "/dev/null"};
        cmd.args.insert(cmd.args.end(), args.begin(), args.end());
        auto out = run::run_helper(cmd, 10s);
        if (!out.ok() || out->status != 0) return std::nullopt;
        return out->stdout;
    }

    fs::path socket_;
    bool started_ = false;
};

std::string type_of(const json& j) { return j.is_object() ? j.value("type", "") : ""; }

class AnswerThroughServe : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "tmux" && ::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux here";
        for (const char* dir : {"local", "home", "run", "bin", "proj"})
            fs::create_directories(tmp_.path() / dir);
        fs::permissions(tmp_.path() / "run", fs::perms::owner_all);
        fs::copy_file(PV_DIALOG_AGENT_BIN, tmp_.path() / "bin" / "claude");
        // The hosted session, the tmux server and the agent's hook see the
        // same support folder as serve.
        local_.emplace("LOCALAPPDATA", (tmp_.path() / "local").string());
        runtime_.emplace("XDG_RUNTIME_DIR", (tmp_.path() / "run").string());
        tmux_env_.emplace("TMUX", std::nullopt);
        if (GetParam() == "tmux")
            terminal_ = std::make_unique<TmuxTerminal>(tmp_.path() / "tmux.sock");
        else
            terminal_ = std::make_unique<PtyTerminal>();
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
        terminal_.reset();
    }

    // Starts the agent, and once its question is in a snapshot answers yes
    // at once. Gives the answer's result event, and whether the dialog was
    // on screen when the answer was sent.
    std::optional<json> answer_as_soon_as_asked(const std::string& draw_after, bool* dialog_up) {
        const fs::path folder = fs::canonical(tmp_.path() / "proj");
        const fs::path input =
            tmp_.write("hook.json", json{{"session_id", "3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b"},
                                         {"cwd", folder.string()},
                                         {"transcript_path", (folder / "missing.jsonl").string()},
                                         {"hook_event_name", "PermissionRequest"},
                                         {"tool_name", "Bash"},
                                         {"tool_input", {{"command", "touch answered.txt"}}}}
                                        .dump());
        const int pid = terminal_->start(
            {(tmp_.path() / "bin" / "claude").string(), PV_ENGINE_BIN, input.string(), draw_after}, folder);
        if (pid <= 0) return std::nullopt;

        // The scan runs every 1.5 s; a refresh as soon as the hook event is
        // there lets serve see the question well before the dialog is drawn.
        const fs::path events = tmp_.path() / "local" / "Vesmark Pyrvane" / "events";
        const auto until = std::chrono::steady_clock::now() + kSoon;
        for (std::error_code ec; fs::is_empty(events, ec) || ec;) {
            if (std::chrono::steady_clock::now() > until) return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
        if (!serve_->write("{\"type\":\"refresh\"}\n")) return std::nullopt;
        json asked;
        auto snapshot = serve_->read_line_where(LiveProcess::out, kSoon, [&](const std::string& l) {
            const json j = json::parse(l, nullptr, false);
            if (type_of(j) != "snapshot") return false;
            for (const json& a : j["agents"])
                if (a.value("pid", 0) == pid && a["promptId"].is_string()) asked = a;
            return !asked.is_null();
        });
        if (!snapshot) return std::nullopt;
        EXPECT_EQ(asked["route"].value("via", ""), GetParam()) << asked.dump();

        const json request = {{"type", "answer"},
                              {"requestId", "a1"},
                              {"agentId", asked["id"]},
                              {"promptId", asked["promptId"]},
                              {"answer", {{"kind", "yes"}}}};
        if (!serve_->write(request.dump() + "\n")) return std::nullopt;
        *dialog_up = terminal_->screen().find(kDialog) != std::string::npos;
        auto result = serve_->read_line_where(LiveProcess::out, kSoon, [](const std::string& l) {
            const json j = json::parse(l, nullptr, false);
            return type_of(j) == "replyResult" && j.value("requestId", "") == "a1";
        });
        if (!result) return std::nullopt;
        return json::parse(*result);
    }

    testing_support::TempDir tmp_;
    std::optional<testing_support::ScopedEnv> local_, runtime_, tmux_env_;
    std::unique_ptr<Terminal> terminal_;
    std::unique_ptr<LiveProcess> serve_;
};

TEST_P(AnswerThroughServe, AnAnswerBeforeTheDialogIsDrawnArrives) {
    bool dialog_up = false;
    const auto result = answer_as_soon_as_asked("400", &dialog_up);
    ASSERT_TRUE(result.has_value()) << terminal_->screen();
    EXPECT_EQ(result->dump(), R"({"ok":true,"requestId":"a1","type":"replyResult"})");
    // The result may come as the dialog is drawn, a moment before the agent
    // reads the key.
    std::string screen = terminal_->screen();
    for (const auto until = std::chrono::steady_clock::now() + kSoon;
         screen.find("answered: 1") == std::string::npos && std::chrono::steady_clock::now() < until;
         screen = terminal_->screen())
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(screen.find(kDialog), std::string::npos) << screen;
    EXPECT_NE(screen.find("answered: 1"), std::string::npos) << screen;
    // Whether this run answered ahead of the dialog (the point of the test)
    // depends on the machine's speed; it is recorded, not required.
    RecordProperty("answered_before_the_dialog", dialog_up ? "no" : "yes");
}

TEST_P(AnswerThroughServe, AnAgentThatNeverTakesTheKeysIsUncertain) {
    bool dialog_up = false;
    const auto result = answer_as_soon_as_asked("never", &dialog_up);
    ASSERT_TRUE(result.has_value()) << terminal_->screen();
    EXPECT_EQ(
        result->dump(),
        R"({"error":"uncertain","message":"Not sure it went in: the answer was typed, but the terminal )"
        R"(didn't change and the prompt is still open. Check the terminal before sending again.",)"
        R"("ok":false,"requestId":"a1","type":"replyResult"})");
}

INSTANTIATE_TEST_SUITE_P(Terminals, AnswerThroughServe, ::testing::Values("pty", "tmux"),
                         [](const auto& info) { return info.param; });

}  // namespace
