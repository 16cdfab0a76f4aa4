// Stop and continue through `pyrvane-engine serve` on a computer where no
// computer-use driver can be had (nothing named, nothing installed, no
// download address): a stop of a hosted fake agent holds every answer, also
// to an agent in a private tmux server that Pyrvane did not start; the hold
// outlives a restart; and the continue brings app access back with computer
// use off, after which the same answer is typed.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "run/run_helper.h"
#include "support/env_var.h"
#include "support/event_lines.h"
#include "support/live_process.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::LiveProcess;

constexpr auto kSoon = 20s;  // generous: the suite runs in parallel

const std::string kBackOn =
    "App access is back on. Computer use stays off: Cua Driver isn't installed on this computer.";
const std::string kPausedInput = "App access is paused; this input was not queued for later.";

class NoDriverControl : public ::testing::Test {
protected:
    void SetUp() override {
        // The dialog agent runs in a tmux server of its own, so without a working tmux the test
        // cannot run and is skipped instead of failing.
        if (::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux here";
        // local holds the support folder, bin goes first on serve's PATH, dialog holds the agent
        // run inside tmux, proj is that agent's working folder and launched is the working folder
        // of the hosted launch.
        for (const char* d : {"local", "home", "roaming", "run", "bin", "dialog", "proj", "launched"})
            fs::create_directories(tmp_.path() / d);
        // The runtime folder is limited to its owner, as an XDG runtime folder is expected to be.
        fs::permissions(tmp_.path() / "run", fs::perms::owner_all);
        // Placed in bin under the name claude, which start_serve puts ahead of the inherited PATH,
        // so a launch of kind claude runs the fake agent.
        fs::copy_file(PV_FAKE_AGENT_BIN, tmp_.path() / "bin" / "claude");
        fs::copy_file(PV_DIALOG_AGENT_BIN, tmp_.path() / "dialog" / "claude");
        // serve, the hosted session, the tmux server and the agent's hook see
        // one support folder; no driver is named and none can be downloaded.
        local_.emplace("LOCALAPPDATA", (tmp_.path() / "local").string());
        runtime_.emplace("XDG_RUNTIME_DIR", (tmp_.path() / "run").string());
        // TMUX is cleared so nothing started here sees itself as running inside another tmux
        // session.
        tmux_env_.emplace("TMUX", std::nullopt);
        // With these three cleared, serve has no named driver binary, no download address and no
        // manifest, which is the no-driver case the test needs.
        bin_.emplace("PYRVANE_CUA_BIN", std::nullopt);
        url_.emplace("PYRVANE_CUA_URL", std::nullopt);
        manifest_.emplace("PYRVANE_CUA_MANIFEST", std::nullopt);
    }
    // Shutdown and wait results are ignored here because a test that stopped early may leave serve
    // in any state; the tmux server is killed only if this test created it.
    void TearDown() override {
        if (serve_) {
            (void)serve_->write("{\"type\":\"shutdown\"}\n");
            (void)serve_->wait_exit(kSoon);
        }
        // tmux() always passes the private socket, so only this test's own server is killed.
        if (tmux_started_) (void)tmux({"kill-server"});
    }

    // The support folder lies under LOCALAPPDATA and holds cards/cards.db and, if it were ever
    // fetched, the cua-driver folder.
    fs::path support() const { return tmp_.path() / "local" / "Vesmark Pyrvane"; }

    // Uses ASSERTs, which return only from this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. PYRVANE_TERMINAL points at an argument recorder that writes to
    // terminal.txt.
    void start_serve() {
        // PATH may be unset, so the fallback keeps the system folders reachable after bin.
        const char* path = std::getenv("PATH");
        serve_ = std::make_unique<LiveProcess>(
            testing_support::engine_argv({"serve"}),
            std::vector<std::string>{
                "APPDATA=" + (tmp_.path() / "roaming").string(),
                "USERPROFILE=" + (tmp_.path() / "home").string(),
                "PATH=" + (tmp_.path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"),
                "PYRVANE_TERMINAL=" + std::string(PV_ARG_RECORDER_BIN),
                "PV_RECORD_FILE=" + (tmp_.path() / "terminal.txt").string()});
        ASSERT_TRUE(serve_->started());
        // The first line on stdout must be a hello event. A timeout yields an empty string, whose
        // type cannot match.
        ASSERT_EQ(testing_support::type_of(serve_->read_line(LiveProcess::out, kSoon).value_or("")), "hello");
    }

    // Resetting serve_ after a clean exit with status 0 stops TearDown from sending a second
    // shutdown.
    void stop_serve() {
        ASSERT_TRUE(serve_->write("{\"type\":\"shutdown\"}\n"));
        EXPECT_EQ(serve_->wait_exit(kSoon), 0);
        serve_.reset();
    }

    // Non-matching lines are consumed and dropped, and a timeout returns "(no event)". Given two
    // types, it returns whichever arrives first, so the call in the test also checks event order.
    std::string next(std::set<std::string> types, std::chrono::milliseconds within = kSoon) {
        return serve_
            ->read_line_where(
                LiveProcess::out, within,
                [&](const std::string& l) { return types.count(testing_support::type_of(l)) > 0; })
            .value_or("(no event)");
    }
    // Parsing without exceptions turns "(no event)" into a discarded value instead of throwing.
    json next_json(std::set<std::string> types, std::chrono::milliseconds within = kSoon) {
        return json::parse(next(std::move(types), within), nullptr, false);
    }

    // A stop names the launch it targets; a continue carries no launchId.
    void control(const std::string& id, const std::string& action, std::optional<std::string> launch = {}) {
        json r = {{"type", "task.control"}, {"requestId", id}, {"action", action}};
        if (launch) r["launchId"] = *launch;
        ASSERT_TRUE(serve_->write(r.dump() + "\n"));
    }

    // Every call uses the private socket tmux.sock in the temp folder and -f /dev/null so that no
    // user config loads. It returns stdout, or nullopt when the command failed, returned a
    // non-zero status or ran past 10s.
    std::optional<std::string> tmux(std::vector<std::string> args) const {
        run::Command cmd;
        cmd.program = "tmux";
        cmd.args = {"-S", (tmp_.path() / "tmux.sock").string(), "-f", "/dev/null"};
        cmd.args.insert(cmd.args.end(), args.begin(), args.end());
        auto out = run::run_helper(cmd, 10s);
        if (!out.ok() || out->status != 0) return std::nullopt;
        return out->stdout;
    }
    // The plain text of session t's pane, or an empty string when tmux fails.
    std::string screen() const { return tmux({"capture-pane", "-p", "-t", "t"}).value_or(""); }

    // The fake Claude Code with its permission question, in a private tmux
    // server; its pid.
    int start_dialog_agent() {
        // canonical resolves links in the temp path, so the cwd in the hook input matches the
        // folder given to tmux -c.
        const fs::path folder = fs::canonical(tmp_.path() / "proj");
        const fs::path input =
            tmp_.write("hook.json", json{{"session_id", "4f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b"},
                                         {"cwd", folder.string()},
                                         {"transcript_path", (folder / "missing.jsonl").string()},
                                         {"hook_event_name", "PermissionRequest"},
                                         {"tool_name", "Bash"},
                                         {"tool_input", {{"command", "touch answered.txt"}}}}
                                        .dump());
        // Set before new-session so that TearDown kills the server even if session creation fails
        // partway.
        tmux_started_ = true;
        // On failure this returns 0, which the test's ASSERT_GT rejects.
        if (!tmux({"new-session", "-d", "-s", "t", "-x", "120", "-y", "30", "-c", folder.string(),
                   (tmp_.path() / "dialog" / "claude").string(), PV_ENGINE_BIN, input.string(), "0"}))
            return 0;
        // pane_pid is the process started in the pane, the dialog agent; atoi yields 0 for
        // unparsable output.
        auto pid = tmux({"display-message", "-p", "-t", "t", "#{pane_pid}"});
        return pid ? std::atoi(pid->c_str()) : 0;
    }

    // The agent of `pid` once a snapshot shows its open question.
    json asked_agent(int pid) {
        // Each round sends refresh and reads up to 2s for a snapshot, repeating until an agent
        // with this pid and a string promptId appears or kSoon runs out; a null json means it
        // never appeared.
        json asked;
        for (const auto until = std::chrono::steady_clock::now() + kSoon;
             asked.is_null() && std::chrono::steady_clock::now() < until;) {
            if (!serve_->write("{\"type\":\"refresh\"}\n")) break;
            (void)serve_->read_line_where(LiveProcess::out, 2s, [&](const std::string& l) {
                const json j = json::parse(l, nullptr, false);
                if (testing_support::type_of(l) != "snapshot") return false;
                for (const json& a : j["agents"])
                    if (a.value("pid", 0) == pid && a["promptId"].is_string()) asked = a;
                // Any snapshot ends the read, even without a match, so the next round sends a
                // fresh refresh.
                return true;
            });
        }
        return asked;
    }

    // Sends a yes to the agent's current prompt and returns the replyResult with the same
    // requestId; a write failure or timeout gives null json.
    json answer(const json& agent, const std::string& request_id) {
        const json request = {{"type", "answer"},
                              {"requestId", request_id},
                              {"agentId", agent["id"]},
                              {"promptId", agent["promptId"]},
                              {"answer", {{"kind", "yes"}}}};
        if (!serve_->write(request.dump() + "\n")) return json();
        auto line = serve_->read_line_where(LiveProcess::out, kSoon, [&](const std::string& l) {
            const json j = json::parse(l, nullptr, false);
            return testing_support::type_of(l) == "replyResult" && j.value("requestId", "") == request_id;
        });
        return line ? json::parse(*line, nullptr, false) : json();
    }

    // The busy timeout of 5000 ms lets the sqlite3 shell wait while serve holds a lock. Output is
    // the shell's rows, e.g. "1\n" for a held row.
    std::string sql(const std::string& statement) {
        testing_support::Ran ran =
            testing_support::run_process({"/usr/bin/sqlite3", "-cmd", ".timeout 5000",
                                          (support() / "cards" / "cards.db").string(), statement});
        EXPECT_EQ(ran.status, 0) << ran.err;
        return ran.out;
    }

    testing_support::TempDir tmp_;
    // Emplaced in SetUp and declared after tmp_, so each variable is restored before the temp
    // folder goes.
    std::optional<testing_support::ScopedEnv> local_, runtime_, tmux_env_, bin_, url_, manifest_;
    // Null between stop_serve and the next start_serve.
    std::unique_ptr<LiveProcess> serve_;
    bool tmux_started_ = false;
};

TEST_F(NoDriverControl, StopThenContinueBringsAnswersBack) {
    ASSERT_NO_FATAL_FAILURE(start_serve());
    const int pid = start_dialog_agent();
    ASSERT_GT(pid, 0);

    // A hosted fake agent launched, then its session stopped.
    const json launch = {{"type", "launch"}, {"requestId", "L1"},
                         {"kind", "claude"}, {"cwd", (tmp_.path() / "launched").string()},
                         {"prompt", "tidy"}, {"background", true}};
    // A background launch; the launch and the stop each get 40s to finish.
    ASSERT_TRUE(serve_->write(launch.dump() + "\n"));
    const json launched = next_json({"launchResult"}, 40s);
    ASSERT_EQ(launched.value("ok", false), true) << launched;
    control("5f0c6a0e-1b2c-4d3e-8f40-1a2b3c4d5e60", "stop", launched["launch"].get<std::string>());
    const json stopped = next_json({"controlResult"}, 40s);
    EXPECT_EQ(stopped.value("ok", false), true) << stopped;
    // The stop is recorded in cards.db as well as reported.
    EXPECT_EQ(sql("SELECT held FROM computer_hold"), "1\n");

    // An answer to the agent in tmux, which Pyrvane did not start, is held.
    const json agent = asked_agent(pid);
    ASSERT_FALSE(agent.is_null()) << screen();
    const json held = answer(agent, "a1");
    EXPECT_EQ(held.value("ok", true), false) << held;
    EXPECT_EQ(held.value("message", ""), kPausedInput) << held;
    // "answered:" shows on the pane only after an answer reaches the dialog agent.
    EXPECT_EQ(screen().find("answered:"), std::string::npos) << "typed while held:\n" << screen();
    // A clean stop, so the restart below shows that the hold was stored rather than held in
    // memory.
    ASSERT_NO_FATAL_FAILURE(stop_serve());

    // Restarted before the continue: it starts held.
    ASSERT_NO_FATAL_FAILURE(start_serve());
    EXPECT_EQ(next_json({"computerHold"}).value("held", false), true);
    const json still = answer(asked_agent(pid), "a2");
    EXPECT_EQ(still.value("message", ""), kPausedInput) << still;
    EXPECT_EQ(screen().find("answered:"), std::string::npos) << "typed while held:\n" << screen();

    // The continue succeeds without a driver.
    control("5f0c6a0e-1b2c-4d3e-8f40-1a2b3c4d5e61", "continue");
    // The comparison is on exact text. nlohmann::json dumps keys in sorted order without spaces,
    // so serve's line must match that form, version included. Passing the two types also proves
    // the computer event comes before controlResult.
    EXPECT_EQ(
        next({"computer", "controlResult"}),
        json({{"type", "computer"}, {"status", "off"}, {"message", kBackOn}, {"version", "0.36.0"}}).dump());
    const json hold = next_json({"computerHold"});
    EXPECT_EQ(hold.value("held", true), false) << hold;
    EXPECT_EQ(hold.value("message", ""), kBackOn);
    const json continued = next_json({"controlResult"});
    EXPECT_EQ(continued.value("ok", false), true) << continued;
    EXPECT_EQ(continued.value("message", ""), kBackOn);
    EXPECT_EQ(sql("SELECT held FROM computer_hold"), "0\n");
    // No cua-driver folder means the continue neither downloaded nor installed anything.
    EXPECT_FALSE(fs::exists(support() / "cua-driver"));
    // The answer held before the continue is not replayed, matching kPausedInput.
    EXPECT_EQ(screen().find("answered:"), std::string::npos) << "typed before the answer:\n" << screen();

    // The same answer is now typed.
    const json typed = answer(asked_agent(pid), "a3");
    EXPECT_EQ(typed.value("ok", false), true) << typed;
    std::string shown = screen();
    // Polls the pane every 20ms, up to kSoon, for the typed result.
    for (const auto until = std::chrono::steady_clock::now() + kSoon;
         shown.find("answered: 1") == std::string::npos && std::chrono::steady_clock::now() < until;
         shown = screen())
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(shown.find("answered: 1"), std::string::npos) << shown;

    // Turning computer use on says why it stays off.
    ASSERT_TRUE(serve_->write(R"({"type":"computer.prepare","enabled":true,"restart":false})"
                              "\n"));
    EXPECT_EQ(next({"computer"}), json({{"type", "computer"},
                                        {"status", "failed"},
                                        {"message", "Cua Driver isn't installed on this computer."},
                                        {"version", "0.36.0"}})
                                      .dump());
}

}  // namespace
