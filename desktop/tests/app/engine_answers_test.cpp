// The App without a window, driving the real engine (PYRVANE_ENGINE) with
// its folders in a temporary folder: a card answer for a card the engine
// does not hold shows the engine's own message under the card, and a reply
// from a draft reaches a fake agent in a pane of a private tmux server, whose
// replyResult clears the draft; and "Open" on that agent, which no terminal
// shows, opens a terminal attached to its session or says why it could not.
#include <gtest/gtest.h>

#include <thread>

#include "app/app.h"
#include "app_support.h"
#include "real_engine_app.h"
#include "support/private_tmux.h"
#include "support/programs.h"
#include "support/test_child.h"

namespace {

namespace fs = std::filesystem;
using app::Action;
using namespace std::chrono_literals;

class EngineAnswers : public app_test::RealEngineApp {
protected:
    void SetUp() override {
        if (!desktop_test::PrivateTmux::available()) GTEST_SKIP() << "no tmux here";
        isolate_folders();
    }
    void TearDown() override {
        a.reset();  // stops the engine
        tmux.reset();
    }

    // The App on the real engine, once it is ready.
    void start_app() { RealEngineApp::start_app(dir.path / "app-local", nullptr); }

    std::unique_ptr<desktop_test::PrivateTmux> tmux;
};

TEST_F(EngineAnswers, ACardTheEngineDoesNotHoldShowsTheEnginesMessage) {
    start_app();
    model::Card ghost;
    ghost.id = "ghost-card";
    ghost.kind = "ask";
    ghost.state = "waiting";
    model::CardLaunch launch;
    launch.id = "ghost-launch";
    launch.cards = {ghost};
    a->model.launches = {launch};  // as a stale cards event would have left it
    a->apply_action(Action::AnswerCard{"ghost-card", model::CardAnswer{}, 1});
    EXPECT_TRUE(a->model.card_sending.contains("ghost-card"));
    // The engine's own cards event may come first and end the mark; its
    // result still shows under the card.
    ASSERT_TRUE(frames_until([&] { return a->model.card_errors.contains("ghost-card"); }));
    EXPECT_FALSE(a->model.card_sending.contains("ghost-card"));
    EXPECT_EQ(a->model.card_errors.at("ghost-card"), "This card isn't here any more.");
}

TEST_F(EngineAnswers, AReplyFromADraftReachesTheAgentAndClearsTheDraft) {
    // The fake agent: a program that only waits, named as Claude Code; the
    // terminal echoes what is typed into it.
    const fs::path agent_program = dir.path / "bin" / "claude";
    fs::copy_file("/bin/sleep", agent_program);
    tmux = std::make_unique<desktop_test::PrivateTmux>(dir.path / "tmux.sock");
    const int pid = tmux->start({agent_program.string(), "600"}, fs::canonical(dir.path / "proj"));
    ASSERT_GT(pid, 0);

    start_app();
    std::string agent_id;
    ASSERT_TRUE(frames_until([&] {
        for (const model::Agent& agent : a->model.agents)
            if (agent.pid == pid && agent.can_reply) agent_id = agent.id;
        return !agent_id.empty();
    })) << "the engine never listed the agent";

    a->inputs.drafts.recipient = agent_id;
    a->inputs.drafts.drafts[agent_id] = model::Draft{"  hello from the desktop \n", 3};
    a->apply_action(Action::SendReply{agent_id});
    ASSERT_TRUE(a->model.sending);
    ASSERT_TRUE(frames_until([&] { return !a->model.sending; }));
    EXPECT_FALSE(a->inputs.drafts.drafts.contains(agent_id));
    EXPECT_FALSE(a->model.toast) << a->model.toast->text;
    EXPECT_NE(tmux->screen().find("hello from the desktop"), std::string::npos) << tmux->screen();
}

TEST_F(EngineAnswers, OpenWithoutATerminalWindowOpensOneOrSaysWhy) {
    // The engine's PATH holds tmux and no terminal program.
    const fs::path path = dir.path / "path";
    fs::create_directories(path);
    const std::string tmux_program = desktop_test::program_on_path("tmux");
    ASSERT_FALSE(tmux_program.empty());
    fs::create_symlink(tmux_program, path / "tmux");
    const fs::path record = dir.path / "terminal-args";
    const fs::path fake_terminal = desktop_test::write_script(
        dir.path / "bin" / "fake-terminal", "printf '%s\\n' \"$@\" > '" + record.string() + "'\n");
    struct Case {
        const char* name;
        std::optional<std::string> terminal;  // PYRVANE_TERMINAL
        std::string toast;                    // how the toast ends; "" for none
    };
    const Case cases[] = {
        {"no terminal program", "no-such-terminal",
         ": opening a terminal window: no terminal program was found"},
        {"a terminal program", fake_terminal.string(), ""},
    };
    const fs::path agent_program = dir.path / "bin" / "claude";
    fs::copy_file("/bin/sleep", agent_program);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.set("PATH", path.string());
        env.set("PYRVANE_TERMINAL", c.terminal);
        // A server of its own per case: a killed one may still hold its socket.
        tmux = std::make_unique<desktop_test::PrivateTmux>(dir.path /
                                                           ("tmux-" + std::to_string(&c - cases) + ".sock"));
        const int pid = tmux->start({agent_program.string(), "600"}, fs::canonical(dir.path / "proj"));
        ASSERT_GT(pid, 0);
        start_app();
        std::string agent_id;
        ASSERT_TRUE(frames_until([&] {
            for (const model::Agent& agent : a->model.agents)
                if (agent.pid == pid) agent_id = agent.id;
            return !agent_id.empty();
        })) << "the engine never listed the agent";

        a->apply_action(Action::FocusAgent{agent_id});
        if (!c.toast.empty()) {
            ASSERT_TRUE(frames_until([&] { return a->model.toast.has_value(); }));
            // The handle's number depends on the other agents this user runs.
            EXPECT_TRUE(a->model.toast->text.starts_with("Couldn't open @claude-")) << a->model.toast->text;
            EXPECT_TRUE(a->model.toast->text.ends_with(c.toast)) << a->model.toast->text;
        } else {
            ASSERT_TRUE(
                frames_until([&] { return fs::exists(record) && !desktop_test::read_file(record).empty(); }));
            EXPECT_NE(desktop_test::read_file(record).find("attach-session\n-t\nt:"), std::string::npos)
                << desktop_test::read_file(record);
            EXPECT_FALSE(a->model.toast) << a->model.toast->text;
        }
        a.reset();
        tmux.reset();
    }
}

}  // namespace
