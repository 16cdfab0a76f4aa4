// Claude Code itself, driven through the engine against the fake model: in a
// private tmux server and in a hosted pty session. One scenario per terminal:
// hooks installed, the session found, a prompt typed by a `reply` request,
// the permission question seen through the hooks, answered by an `answer`
// request, and the turn carried on to its end.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "e2e/agent_install.h"
#include "e2e/engine_driver.h"
#include "e2e/fake_model.h"
#include "e2e/scene.h"
#include "pty/client.h"
#include "pty/protocol.h"
#include "pty/start_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::json;

constexpr auto kAgentUp = 60s;  // the agent's first screen
constexpr auto kStep = 45s;     // one step of a scenario
constexpr auto kPermission = std::string_view("Permission to run Bash · touch e2e-marker.txt");

// A terminal the agent runs in.
class Terminal {
public:
    virtual ~Terminal() = default;
    virtual std::string start(const std::vector<std::string>& argv, const fs::path& cwd) = 0;
    virtual std::string screen() const = 0;
    virtual std::string route() const = 0;
};

class TmuxTerminal final : public Terminal {
public:
    TmuxTerminal(const std::string& program, const fs::path& socket) : tmux_(program, socket) {}
    std::string start(const std::vector<std::string>& argv, const fs::path& cwd) override {
        return tmux_.start(argv, cwd);
    }
    std::string screen() const override { return tmux_.screen(); }
    std::string route() const override { return "tmux"; }

private:
    e2e::Tmux tmux_;
};

class PtyTerminal final : public Terminal {
public:
    ~PtyTerminal() override {
        if (!session_) return;
        (void)pty::request(session_->name, pty::request_object(pty::Op::stop));
        for (int i = 0; i < 100 && ::kill(static_cast<pid_t>(session_->host_pid), 0) == 0; ++i)
            std::this_thread::sleep_for(50ms);
        ::kill(static_cast<pid_t>(session_->host_pid), SIGKILL);
        ::kill(-static_cast<pid_t>(session_->child_pid), SIGKILL);
    }
    std::string start(const std::vector<std::string>& argv, const fs::path& cwd) override {
        model::Spec spec{cwd, argv.front(), {argv.begin() + 1, argv.end()}, {}};
        // The host runs the engine built with the tests: the default, the
        // engine copy, is made from the running program, which here is the
        // test program.
        pty::host::StartOptions options;
        options.engine = []() -> pv::Result<fs::path> { return fs::path(PV_ENGINE_BIN); };
        auto started = pty::host::start_session("e2e-claude", spec, options);
        if (!started.ok()) return started.error().full_text();
        session_ = *started;
        return "";
    }
    std::string screen() const override {
        if (!session_) return "";
        auto s = pty::screen(session_->name);
        return s.ok() ? *s : "";
    }
    std::string route() const override { return "pty"; }

private:
    std::optional<model::Session> session_;
};

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

std::string whole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string text_of(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// Waits until a file of `dir` holds `part`, looking every 10 ms; false after `limit`.
bool wait_for_file_with(const fs::path& dir, std::string_view part, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(dir, ec))
            if (has(whole(f.path()), part)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class ClaudeCode : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        claude_ = e2e::claude_code();
        if (claude_.program.empty()) GTEST_SKIP() << claude_.skip_reason;
        if (GetParam() == "tmux") {
            std::string why;
            tmux_program_ = e2e::tmux_program(why);
            if (tmux_program_.empty()) GTEST_SKIP() << why;
        }
        ASSERT_TRUE(model_.running());
        scene_ = std::make_unique<e2e::Scene>(model_.base_url());
        if (GetParam() == "tmux")
            terminal_ = std::make_unique<TmuxTerminal>(tmux_program_, scene_->root() / "tmux.sock");
        else
            terminal_ = std::make_unique<PtyTerminal>();
    }
    void TearDown() override {
        terminal_.reset();  // the agent ends before its world goes
        scene_.reset();
    }

    // What a failure shows: the screen, the requests to the model, the events.
    std::string story(e2e::Serve* serve = nullptr) const {
        std::ostringstream out;
        out << "\n--- screen ---\n"
            << (terminal_ ? terminal_->screen() : "") << "\n--- model ---\n"
            << model_.summary();
        if (serve) {
            out << "--- agent ---\n" << serve->last_seen() << "\n--- states ---\n";
            for (const auto& s : serve->states()) out << s << " ";
        }
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(scene_->home() / ".claude" / "sessions", ec))
            if (f.path().extension() == ".json")
                out << "\n--- live " << f.path().filename().string() << " ---\n" << whole(f.path());
        for (const auto& f : fs::directory_iterator(scene_->support() / "pty", ec))
            out << "\n--- pty/" << f.path().filename().string() << " ---\n" << whole(f.path());
        for (const auto& f : fs::directory_iterator(scene_->events(), ec))
            out << "\n--- " << f.path().filename().string() << " ---\n" << whole(f.path());
        return out.str();
    }

    e2e::AgentProgram claude_;
    std::string tmux_program_;
    e2e::FakeModel model_;
    std::unique_ptr<e2e::Scene> scene_;
    std::unique_ptr<Terminal> terminal_;
};

TEST_P(ClaudeCode, HooksDiscoveryAnswerAndReply) {
    // hooks: installed into this home's settings
    auto installed = testing_support::run_engine({"hooks", "install"});
    ASSERT_EQ(installed.status, 0) << installed.err;
    auto status = testing_support::run_engine({"hooks", "status"});
    EXPECT_EQ(json::parse(status.out, nullptr, false).value("claude", false), true) << status.out;

    ASSERT_EQ(terminal_->start({claude_.program.string(), "--permission-mode", "default"}, scene_->project()),
              "")
        << story();
    ASSERT_TRUE(e2e::wait_until([&] { return has(terminal_->screen(), "? for shortcuts"); }, kAgentUp))
        << story();

    // discovery: the listing has the session, its kind, folder and route
    std::string err;
    json listing;
    std::optional<json> found;
    e2e::wait_until(
        [&] {
            listing = e2e::agents_listing(err);
            found = e2e::agent_in(listing, scene_->project());
            return found.has_value();
        },
        kStep);
    ASSERT_TRUE(found) << err << listing.dump(2) << story();
    EXPECT_EQ(found->value("kind", ""), "claude");
    EXPECT_EQ((*found)["route"].value("via", ""), terminal_->route()) << found->dump();
    EXPECT_EQ(found->value("canReply", false), true) << found->dump();
    // Before its first prompt Claude Code has a live file that says "idle"
    // but no transcript yet: the live status only adjusts a working state,
    // so the session reads unknown until the first hook event.
    const std::string first_state = found->value("state", "");
    EXPECT_TRUE(first_state == "unknown" || first_state == "idle") << found->dump() << story();

    // reply: serve types the prompt that asks for a shell command
    e2e::Serve serve(scene_->project());
    ASSERT_TRUE(serve.started());
    auto seen = serve.wait_agent([](const json&) { return true; }, kStep);
    ASSERT_TRUE(seen) << story(&serve);
    const std::string id = seen->value("id", "");
    auto replied = serve.request(
        {{"type", "reply"}, {"requestId", "r1"}, {"agentId", id}, {"text", e2e::kMarkerPrompt}}, "r1", kStep);
    ASSERT_TRUE(replied) << story(&serve);
    EXPECT_EQ(replied->value("ok", false), true) << replied->dump();
    EXPECT_TRUE(
        model_.wait_for([](const auto& r) { return r.main && r.prompt == e2e::kMarkerPrompt; }, kStep))
        << story(&serve);

    // hooks: the permission question comes through the PermissionRequest
    // event. A refresh the moment that event is written makes serve list it
    // at once, not at its next scan, so the answer below comes as early as
    // an answer can: in the first moments of Claude Code's dialog, or before
    // it is drawn.
    EXPECT_TRUE(wait_for_file_with(scene_->events(), "\"needs_input\"", kStep)) << story(&serve);
    EXPECT_TRUE(serve.send({{"type", "refresh"}}));
    auto asking = serve.wait_agent(
        [](const json& a) { return a.value("state", "") == "needs_input" && a["promptId"].is_string(); },
        kStep);
    ASSERT_TRUE(asking) << story(&serve);
    EXPECT_EQ(text_of((*asking)["question"]), kPermission) << asking->dump();
    EXPECT_EQ(text_of((*asking)["questionKind"]), "permission");
    EXPECT_EQ(text_of((*asking)["questionDetail"]), e2e::kMarkerCommand);
    // The first suggestion adds the folder, which the dialog's second
    // option (the one an `always` answer presses) offers.
    EXPECT_EQ(text_of((*asking)["choices"]["always"]), "Always allow this folder") << asking->dump();
    EXPECT_FALSE(fs::exists(scene_->project() / "e2e-marker.txt"));

    // answering: yes, sent the moment the question is listed. Claude Code
    // runs the PermissionRequest hook before it draws its dialog; the engine
    // waits for the screen to settle before it types. The agent runs the
    // command and ends its turn.
    auto answered = serve.request({{"type", "answer"},
                                   {"requestId", "a1"},
                                   {"agentId", id},
                                   {"promptId", (*asking)["promptId"]},
                                   {"answer", {{"kind", "yes"}}}},
                                  "a1", kStep);
    ASSERT_TRUE(answered) << story(&serve);
    EXPECT_EQ(answered->value("ok", false), true) << answered->dump();
    EXPECT_TRUE(e2e::wait_until([&] { return fs::exists(scene_->project() / "e2e-marker.txt"); }, kStep))
        << story(&serve);
    auto done = serve.wait_agent(
        [](const json& a) {
            return a.value("state", "") == "waiting" && text_of(a["lastMessage"]) == e2e::kToolDone;
        },
        kStep);
    ASSERT_TRUE(done) << story(&serve);
    EXPECT_TRUE(done->value("question", json()).is_null()) << done->dump();

    // reply again: a new prompt, a new text turn
    auto again = serve.request(
        {{"type", "reply"}, {"requestId", "r2"}, {"agentId", id}, {"text", e2e::kAskPrompt}}, "r2", kStep);
    ASSERT_TRUE(again) << story(&serve);
    EXPECT_EQ(again->value("ok", false), true) << again->dump();
    auto asked = serve.wait_agent(
        [](const json& a) {
            return a.value("state", "") == "waiting" && text_of(a["lastMessage"]) == e2e::kQuestion;
        },
        kStep);
    ASSERT_TRUE(asked) << story(&serve);

    // The states went from idle (or waiting) through working and the
    // question to waiting, as the hooks said.
    const auto& states = serve.states();
    EXPECT_NE(std::find(states.begin(), states.end(), "needs_input"), states.end());
    EXPECT_EQ(states.back(), "waiting");
    const std::string log = serve.stop();
    EXPECT_FALSE(has(log, "pyrvane hook:")) << log;
}

// launch: a `launch` request starts Claude Code with a prompt in a hosted
// session; its first turn reaches the model and ends.
TEST(ClaudeCodeLaunch, FirstTurnReachesTheModel) {
    const e2e::AgentProgram claude = e2e::claude_code();
    if (claude.program.empty()) GTEST_SKIP() << claude.skip_reason;
    e2e::FakeModel model;
    ASSERT_TRUE(model.running());
    e2e::Scene scene(model.base_url());
    scene.prepend_path(claude.program.parent_path());  // the engine finds "claude" on PATH
    // The engine copy that hosted sessions run is made by `hooks install`.
    auto installed = testing_support::run_engine({"hooks", "install"});
    ASSERT_EQ(installed.status, 0) << installed.err;

    e2e::Serve serve(scene.project());
    ASSERT_TRUE(serve.started());
    constexpr const char* kTask = "Say hello from the launch.";
    auto launched = serve.request({{"type", "launch"},
                                   {"requestId", "l1"},
                                   {"kind", "claude"},
                                   {"cwd", scene.project().string()},
                                   {"prompt", kTask},
                                   // Without askFirst Claude Code gets
                                   // --dangerously-skip-permissions, which it
                                   // refuses under root (and then exits).
                                   {"askFirst", ::geteuid() == 0},
                                   {"background", true}},
                                  "l1", 90s);
    ASSERT_TRUE(launched) << model.summary();
    const std::string session = text_of((*launched)["session"]);
    struct Stop {
        std::string name;
        ~Stop() {
            if (name.empty()) return;
            auto info = pty::info(name);
            (void)pty::request(name, pty::request_object(pty::Op::stop));
            if (!info.ok() || info->child_pid == 0) return;
            const auto child = static_cast<pid_t>(info->child_pid);
            for (int i = 0; i < 100 && ::kill(child, 0) == 0; ++i) std::this_thread::sleep_for(50ms);
            ::kill(-child, SIGKILL);
        }
    } stop{session};
    ASSERT_EQ(launched->value("ok", false), true) << launched->dump() << "\n" << serve.stop();
    EXPECT_FALSE(session.empty()) << launched->dump();

    const auto screen = [&] {
        auto shown = pty::screen(session);
        return shown.ok() ? *shown : shown.error().full_text();
    };
    EXPECT_TRUE(model.wait_for([&](const auto& r) { return r.main && has(r.prompt, kTask); }, kStep))
        << model.summary() << "\n--- screen ---\n"
        << screen();
    // The card tools' MCP server is in the agent's settings: its tools are
    // offered, or (on the first turn) named as a server still connecting.
    for (const auto& r : model.requests()) {
        if (!r.main || !has(r.prompt, kTask)) continue;
        EXPECT_TRUE(has(r.body, "mcp__pyrvane__") || has(r.body, "\\npyrvane\\n")) << r.body.substr(0, 4000);
        break;
    }
    auto done = serve.wait_agent(
        [](const json& a) {
            return a.value("state", "") == "waiting" && text_of(a["lastMessage"]) == "E2E answer 1.";
        },
        kStep);
    ASSERT_TRUE(done) << serve.last_seen() << "\n" << model.summary() << "\n--- screen ---\n" << screen();
    EXPECT_EQ((*done)["route"].value("via", ""), "pty") << done->dump();
    EXPECT_EQ(text_of((*done)["route"]["session"]), session) << done->dump();

    if (::geteuid() == 0) {
        // Under root Claude Code refuses the unattended flag and exits at
        // once: that launch reports its failure, not a start.
        auto refused = serve.request({{"type", "launch"},
                                      {"requestId", "l2"},
                                      {"kind", "claude"},
                                      {"cwd", scene.project().string()},
                                      {"prompt", kTask},
                                      {"background", true}},
                                     "l2", 90s);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->value("ok", true), false) << refused->dump();
        EXPECT_TRUE(has(refused->value("message", ""),
                        "the session started, but its first message wasn't sent: claude exited"))
            << refused->dump();
    }
    serve.stop();
}

INSTANTIATE_TEST_SUITE_P(Terminals, ClaudeCode, ::testing::Values("tmux", "pty"),
                         [](const auto& info) { return info.param; });

}  // namespace
