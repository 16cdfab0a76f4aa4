// Typing into an agent in one of our hosted sessions: a real pty host of the
// engine built with the tests runs the tty probe, which reports every line it
// gets, control bytes as "<xx>".
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "launch/typing.h"
#include "model/request_checks.h"
#include "platform/process_info.h"
#include "pty/client.h"
#include "pty/protocol.h"
#include "pty/start_session.h"
#include "support/pty_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class PtyTyping : public ::testing::Test {
protected:
    void SetUp() override {
        pty::host::StartOptions options;
        options.engine = []() -> pv::Result<fs::path> { return fs::path(PV_ENGINE_BIN); };
        auto started = pty::host::start_session("ty1", model::Spec{"/", PV_TTY_PROBE_BIN, {}, {}}, options);
        ASSERT_TRUE(started.ok()) << started.error().full_text();
        session_ = *started;
        ASSERT_TRUE(wait_for("probe-ready"));
        auto info = pty::info("ty1");
        ASSERT_TRUE(info.ok());
        const auto process = platform::process_info(info->child_pid);
        ASSERT_TRUE(process.has_value());
        agent_.handle = "claude-3";
        agent_.pid = info->child_pid;
        agent_.start_time = process->start;
        agent_.program_name = process->name;
        agent_.tty = info->child_tty;
        agent_.route.via = model::Route::Pty{"ty1"};
    }
    void TearDown() override {
        if (!session_) return;
        (void)pty::request("ty1", pty::request_object(pty::Op::stop));
        for (int i = 0; i < 500 && ::kill(static_cast<pid_t>(session_->host_pid), 0) == 0; ++i)
            std::this_thread::sleep_for(10ms);
        ::kill(static_cast<pid_t>(session_->host_pid), SIGKILL);
        ::kill(-static_cast<pid_t>(session_->child_pid), SIGKILL);
    }

    bool wait_for(const std::string& text) {
        for (int i = 0; i < 250; ++i) {
            auto screen = pty::screen("ty1");
            if (screen.ok() && screen->find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    std::string screen() {
        auto text = pty::screen("ty1");
        return text.ok() ? *text : std::string();
    }

    testing_support::PtyEnv env_;
    std::optional<model::Session> session_;
    model::Agent agent_;
};

TEST_F(PtyTyping, ReplyAndKeys) {
    // pty-1.1 a carriage return and line feed become two spaces; one Enter at the end
    auto typed = launch::type_text(agent_, "first\r\nsecond");
    ASSERT_TRUE(typed.ok()) << typed.error().full_text();
    EXPECT_TRUE(wait_for("got:first  second"));

    // pty-1.2 Escape is the byte 0x1b, Tab the byte 0x09, a character its
    // UTF-8 bytes, and no Enter follows any of them
    for (const auto& key : {model::Key::escape(), model::Key::tab(), model::Key::character(U'ß')})
        ASSERT_TRUE(launch::press_key(agent_, key).ok());
    ASSERT_TRUE(launch::type_text(agent_, "end").ok());
    EXPECT_TRUE(wait_for("got:<1b><09>ßend"));
}

TEST_F(PtyTyping, AnswersArePressedAsPicked) {
    // pty-2 the keys that an answer to a permission or choice prompt turns
    // into are pressed one by one; a line typed after them shows what arrived
    using Kind = model::AgentAnswer::Kind;
    struct Row {
        const char* name;
        model::QuestionKind kind;
        std::vector<model::QuestionShape> questions;
        model::AgentAnswer answer;
        const char* want;  // the probe's line, ending with the "." typed after the keys
    };
    const Row rows[] = {
        {"pty-2.1 permission yes", model::QuestionKind::Permission, {}, {Kind::Yes, {}}, "got:1."},
        {"pty-2.2 permission always", model::QuestionKind::Permission, {}, {Kind::Always, {}}, "got:2."},
        {"pty-2.3 permission no", model::QuestionKind::Permission, {}, {Kind::No, {}}, "got:<1b>."},
        {"pty-2.4 one choice of three",
         model::QuestionKind::Choice,
         {{3, false}},
         {Kind::Picks, {{2}}},
         "got:3."},
        {"pty-2.5 two picks of a multi-select",
         model::QuestionKind::Choice,
         {{4, true}},
         {Kind::Picks, {{3, 0}}},
         "got:14<09>1."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model::PromptTarget target;
        target.reachable = true;
        target.question_kind = row.kind;
        target.offers_always = true;
        target.questions = row.questions;
        target.prompt_id = "p-1";
        const auto checked = model::check_answer(&target, "a1", row.answer, "p-1");
        ASSERT_TRUE(std::holds_alternative<model::Typing>(checked))
            << std::get<model::Refusal>(checked).message;
        ASSERT_TRUE(launch::press_keys(agent_, std::get<model::Typing>(checked).keys).ok());
        ASSERT_TRUE(launch::type_text(agent_, ".").ok());
        EXPECT_TRUE(wait_for(row.want)) << screen();
    }
}

TEST_F(PtyTyping, RefusalsNameTheAgent) {
    struct Row {
        const char* name;
        void (*change)(model::Agent&);
        const char* want;
        const char* want_keys = nullptr;  // when keys are refused otherwise
    };
    static const Row rows[] = {
        {"pty-3.1 another start", [](model::Agent& a) { a.start_time += 3; },
         "@claude-3 has exited and another process took its place"},
        {"pty-3.2 another terminal", [](model::Agent& a) { a.tty = "pts/999"; },
         "@claude-3 is no longer on the terminal Pyrvane saw it in"},
        {"pty-3.3 no session of that name", [](model::Agent& a) { a.route.via = model::Route::Pty{"gone"}; },
         "@claude-3's session"},
        {"pty-3.4 the maker's canvas",
         [](model::Agent& a) {
             a.route.via = model::Route::Vesmark{"c", "n"};
         },
         "replies to Vesmark's agents go through Vesmark",
         "single keys aren't supported for Vesmark's agents yet"},
        {"pty-3.5 a plain terminal", [](model::Agent& a) { a.route.via = model::Route::None{}; },
         "Pyrvane can't type into this terminal yet"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model::Agent agent = agent_;
        row.change(agent);
        auto typed = launch::type_text(agent, "nope");
        ASSERT_FALSE(typed.ok());
        EXPECT_FALSE(typed.is_uncertain());
        EXPECT_EQ(typed.error().message, row.want);
        // the first key's refusal comes as it is, not as "only some keys"
        const model::Key keys[] = {model::Key::tab(), model::Key::escape()};
        auto pressed = launch::press_keys(agent, keys);
        ASSERT_FALSE(pressed.ok());
        EXPECT_FALSE(pressed.is_uncertain());
        EXPECT_EQ(pressed.error().message, row.want_keys ? row.want_keys : row.want);
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(screen().find("nope"), std::string::npos);
}

}  // namespace
