// The App without a window over the real engine (PYRVANE_ENGINE) on a
// computer where no computer-use driver can be had: a launched fake agent's
// session stopped, then "Continue app access": the hold and its banner go,
// the note under the task says computer use stays off, and an answer to the
// question of a fake Claude Code in a private tmux server is typed in.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <thread>

#include "app/app.h"
#include "app_support.h"
#include "common/json/reader.h"
#include "fake_backends.h"
#include "platform/helper_runner.h"
#include "real_engine_app.h"

#if defined(PV_ENGINE_PROGRAM) && defined(PV_DIALOG_AGENT_BIN) && defined(PV_FAKE_AGENT_BIN)

namespace {

namespace fs = std::filesystem;
using app::Action;
using namespace std::chrono_literals;

const std::string kBackOn =
    "App access is back on. Computer use stays off: Cua Driver isn't installed on this computer.";

// Run with the computer-use switch on and off: off, there is nothing to
// turn on first, so the continue goes through the same way.
class NoDriverContinue : public app_test::RealEngineApp, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        auto tmux_v = platform::run_helper(platform::HelperCommand{"tmux", {"-V"}, {}, {}}, 10s);
        if (!tmux_v.ok() || tmux_v->status != 0) GTEST_SKIP() << "no tmux here";
        isolate_folders();
        for (const char* d : {"dialog", "launched"}) fs::create_directories(dir.path / d);
        fs::copy_file(PV_FAKE_AGENT_BIN, dir.path / "bin" / "claude");
        fs::copy_file(PV_DIALOG_AGENT_BIN, dir.path / "dialog" / "claude");
        const char* path = ::getenv("PATH");
        env.set("PATH", (dir.path / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
        env.set("PYRVANE_CUA_BIN", std::nullopt);
        env.set("PYRVANE_CUA_URL", std::nullopt);
        env.set("PYRVANE_CUA_MANIFEST", std::nullopt);
    }
    void TearDown() override {
        a.reset();  // stops the engine
        if (tmux_started) (void)tmux({"kill-server"});
        // The hosted program, should the stop have failed.
        std::ifstream in(local() / "pty" / (session + ".json"));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto info = pv::json::parse(text);
        const pv::json::Value* child = info.ok() ? info->find_last("childPid") : nullptr;
        if (!session.empty() && child != nullptr && child->is_number() &&
            child->num_kind() == pv::json::NumKind::U64)
            ::kill(static_cast<pid_t>(child->as_u64()), SIGKILL);
    }

    fs::path local() const { return dir.path / "local" / "Vesmark Pyrvane"; }

    std::optional<std::string> tmux(std::vector<std::string> args) {
        platform::HelperCommand command{
            "tmux", {"-S", (dir.path / "tmux.sock").string(), "-f", "/dev/null"}, {}, {}};
        command.args.insert(command.args.end(), args.begin(), args.end());
        auto out = platform::run_helper(command, 10s);
        if (!out.ok() || out->status != 0) return std::nullopt;
        return out->stdout;
    }

    // The fake Claude Code with an open permission question; its pid.
    int start_dialog_agent() {
        const fs::path folder = fs::canonical(dir.path / "proj");
        const fs::path input = dir.path / "hook.json";
        std::ofstream(input) << R"({"session_id":"5f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b","cwd":")"
                             << folder.string() << R"(","transcript_path":")"
                             << (folder / "missing.jsonl").string()
                             << R"(","hook_event_name":"PermissionRequest","tool_name":"Bash",)"
                             << R"("tool_input":{"command":"touch answered.txt"}})";
        tmux_started = true;
        if (!tmux({"new-session", "-d", "-s", "t", "-x", "120", "-y", "30", "-c", folder.string(),
                   (dir.path / "dialog" / "claude").string(), PV_ENGINE_PROGRAM, input.string(), "0"}))
            return 0;
        auto pid = tmux({"display-message", "-p", "-t", "t", "#{pane_pid}"});
        return pid ? std::atoi(pid->c_str()) : 0;
    }

    bool tmux_started = false;
    std::string session;
};

TEST_P(NoDriverContinue, ContinueAfterAStopLetsAnswersThrough) {
    const int pid = start_dialog_agent();
    ASSERT_GT(pid, 0);
    RealEngineApp::start_app(local(), std::make_shared<app_test::FakeBackends>());
    a->model.prefs.computer_use = GetParam();

    // A launched fake agent, and its session stopped from its task.
    sessions::SessionLaunch launch;
    launch.kind = "claude";
    launch.folder = (dir.path / "launched").string();
    launch.prompt = "tidy";
    launch.background = true;
    a->set_view(model::View::NewSession);
    a->apply_action(Action::LaunchSession{launch});
    a->update();
    ASSERT_TRUE(frames_until([&] { return !a->model.new_session.launching; }));
    ASSERT_FALSE(a->model.new_session.launch_error) << *a->model.new_session.launch_error;
    // The launch's id, as its task card would give it to "Stop session".
    std::string launch_id;
    ASSERT_TRUE(frames_until([&] {
        platform::HelperCommand query{
            "sqlite3",
            {(local() / "cards" / "cards.db").string(), "SELECT id FROM launches WHERE ended IS NULL"},
            {},
            {}};
        auto out = platform::run_helper(query, 10s);
        if (out.ok() && out->status == 0) launch_id = out->stdout.substr(0, out->stdout.find('\n'));
        return !launch_id.empty();
    })) << "the launch was never stored";
    for (const model::Agent& agent : a->model.agents)
        if (agent.route && agent.route->session) session = *agent.route->session;
    a->apply_action(Action::TaskControl{"stop", launch_id});
    ASSERT_TRUE(frames_until([&] { return !a->model.control_sending; }));
    EXPECT_TRUE(a->model.control_held) << a->model.control_message.value_or("");

    // "Continue app access" on the banner.
    a->apply_action(Action::TaskControl{"continue", ""});
    ASSERT_TRUE(frames_until([&] { return !a->model.control_sending; }));
    EXPECT_FALSE(a->model.control_held) << a->model.control_message.value_or("");
    EXPECT_EQ(a->model.control_message.value_or(""), kBackOn);
    // The banner that was pressed is gone with the hold: the line shows in
    // the panel, where Continue was pressed.
    ASSERT_TRUE(a->model.toast);
    EXPECT_EQ(a->model.toast->text, kBackOn);
    ASSERT_TRUE(a->model.computer.has_value());
    EXPECT_EQ(a->model.computer->status, "off");
    EXPECT_EQ(a->model.computer->message.value_or(""), kBackOn);

    // An answer to the agent in tmux goes in.
    std::string agent_id, prompt_id;
    ASSERT_TRUE(frames_until([&] {
        for (const model::Agent& agent : a->model.agents)
            if (agent.pid == pid && agent.can_answer_question() && agent.prompt_id) {
                agent_id = agent.id;
                prompt_id = *agent.prompt_id;
            }
        return !agent_id.empty();
    })) << "the engine never listed the question";
    a->apply_action(Action::AnswerAgent{agent_id, prompt_id, model::AgentAnswer{}});
    ASSERT_TRUE(frames_until([&] {
        auto it = a->model.answer_delivery.find(prompt_id);
        return it != a->model.answer_delivery.end() && it->second != model::AnswerDelivery::Sending;
    }));
    EXPECT_EQ(a->model.answer_delivery.at(prompt_id), model::AnswerDelivery::Sent);
    ASSERT_TRUE(frames_until([&] {
        return tmux({"capture-pane", "-p", "-t", "t"}).value_or("").find("answered: 1") != std::string::npos;
    })) << tmux({"capture-pane", "-p", "-t", "t"}).value_or("");
}

INSTANTIATE_TEST_SUITE_P(ComputerUse, NoDriverContinue, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SwitchOn" : "SwitchOff");
                         });

}  // namespace

#endif
