// Codex itself in a private tmux server against the fake model: its notify
// program is the engine's hook after `hooks install`, the session is found
// with the thread of its rollout, its history is read from the rollout, and
// a `reply` request types a second prompt.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "e2e/agent_install.h"
#include "e2e/engine_driver.h"
#include "e2e/fake_model.h"
#include "e2e/scene.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::json;

constexpr auto kStep = 60s;  // one step; Codex starts a background server on its first run
constexpr const char* kFirstPrompt = "Say hello.";
constexpr const char* kSecondPrompt = "Say more.";

std::string whole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string text_of(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// The processes whose program lies below `folder`: Codex's background
// server runs from a copy in its home folder and outlives the terminal.
std::vector<pid_t> programs_below(const fs::path& folder) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code link_ec;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", link_ec);
        if (!link_ec && exe.string().rfind(folder.string() + "/", 0) == 0) out.push_back(std::stoi(name));
    }
    return out;
}

class Codex : public ::testing::Test {
protected:
    void SetUp() override {
        codex_ = e2e::codex();
        if (codex_.program.empty()) GTEST_SKIP() << codex_.skip_reason;
        std::string why;
        tmux_program_ = e2e::tmux_program(why);
        if (tmux_program_.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(model_.running());
        scene_ = std::make_unique<e2e::Scene>(model_.base_url());
        scene_->write_codex_config();
        tmux_ = std::make_unique<e2e::Tmux>(tmux_program_, scene_->root() / "tmux.sock");
    }
    void TearDown() override {
        tmux_.reset();
        if (scene_) {
            for (pid_t pid : programs_below(scene_->home())) ::kill(pid, SIGKILL);
        }
        scene_.reset();
    }

    std::string story(e2e::Serve* serve = nullptr) const {
        std::ostringstream out;
        out << "\n--- screen ---\n" << tmux_->screen() << "\n--- model ---\n" << model_.summary();
        if (serve) out << "--- agent ---\n" << serve->last_seen() << "\n";
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(scene_->events(), ec))
            out << "\n--- " << f.path().filename().string() << " ---\n" << whole(f.path());
        for (const auto& f : fs::recursive_directory_iterator(scene_->home() / ".codex" / "sessions", ec))
            if (f.is_regular_file())
                out << "\n--- rollout " << f.path().filename().string() << " ---\n"
                    << whole(f.path()).substr(0, 1500);
        return out.str();
    }

    // The event file of the thread whose turn ended with `message`.
    std::optional<json> event_with(const std::string& message) const {
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(scene_->events(), ec)) {
            json e = json::parse(whole(f.path()), nullptr, false);
            if (e.is_object() && text_of(e["message"]) == message) return e;
        }
        return std::nullopt;
    }

    e2e::AgentProgram codex_;
    std::string tmux_program_;
    e2e::FakeModel model_;
    std::unique_ptr<e2e::Scene> scene_;
    std::unique_ptr<e2e::Tmux> tmux_;
};

TEST_F(Codex, NotifyRolloutAndReply) {
    auto installed = testing_support::run_engine({"hooks", "install"});
    ASSERT_EQ(installed.status, 0) << installed.err;
    auto status = testing_support::run_engine({"hooks", "status"});
    EXPECT_EQ(json::parse(status.out, nullptr, false).value("codex", false), true) << status.out;

    // The first prompt goes on the command line: typed while Codex is still
    // starting its background server, an Enter can be lost.
    ASSERT_EQ(tmux_->start({codex_.program.string(), kFirstPrompt}, scene_->project()), "");
    ASSERT_TRUE(model_.wait_for([](const auto& r) { return r.main && r.prompt == kFirstPrompt; }, kStep))
        << story();

    // notify: the hook stores the thread's event, waiting, with the answer
    std::optional<json> event;
    ASSERT_TRUE(e2e::wait_until([&] { return (event = event_with("E2E answer 1.")).has_value(); }, kStep))
        << story();
    EXPECT_EQ(text_of((*event)["source"]), "codex");
    EXPECT_EQ(text_of((*event)["state"]), "waiting");
    EXPECT_EQ(text_of((*event)["cwd"]), scene_->project().string());
    const std::string thread = text_of((*event)["sessionId"]);
    ASSERT_FALSE(thread.empty()) << event->dump();

    // rollout: the thread's file is where the reader looks
    bool rollout = false;
    std::error_code ec;
    for (const auto& f : fs::recursive_directory_iterator(scene_->home() / ".codex" / "sessions", ec))
        if (f.path().filename().string().find(thread) != std::string::npos) rollout = true;
    EXPECT_TRUE(rollout) << "no rollout file for thread " << thread;

    // discovery: the listing has the Codex session with that thread
    e2e::Serve serve(scene_->project());
    ASSERT_TRUE(serve.started());
    auto seen = serve.wait_agent(
        [&](const json& a) { return a.value("kind", "") == "codex" && text_of(a["sessionId"]) == thread; },
        kStep);
    ASSERT_TRUE(seen) << story(&serve);
    EXPECT_EQ((*seen)["route"].value("via", ""), "tmux") << seen->dump();
    EXPECT_EQ(text_of((*seen)["state"]), "waiting") << seen->dump();
    EXPECT_EQ(text_of((*seen)["lastMessage"]), "E2E answer 1.") << seen->dump();
    const std::string id = seen->value("id", "");
    // Its launcher, its program and its background server make one agent.
    std::string err;
    const json listing = e2e::agents_listing(err);
    int here = 0;
    for (const auto& a : listing)
        if (a.value("cwd", json()) == scene_->project().string()) ++here;
    EXPECT_EQ(here, 1) << err << listing.dump(2);

    // history, read from the rollout
    auto history = serve.request({{"type", "history"}, {"requestId", "h1"}, {"agentId", id}}, "h1", kStep);
    ASSERT_TRUE(history) << story(&serve);
    EXPECT_EQ(history->value("supported", false), true) << history->dump();
    const std::string messages = history->value("messages", json()).dump();
    EXPECT_NE(messages.find(kFirstPrompt), std::string::npos) << history->dump();
    EXPECT_NE(messages.find("E2E answer 1."), std::string::npos) << history->dump();

    // reply: a second prompt typed into the pane, answered, notified
    auto replied = serve.request(
        {{"type", "reply"}, {"requestId", "r1"}, {"agentId", id}, {"text", kSecondPrompt}}, "r1", kStep);
    ASSERT_TRUE(replied) << story(&serve);
    EXPECT_EQ(replied->value("ok", false), true) << replied->dump();
    ASSERT_TRUE(model_.wait_for([](const auto& r) { return r.main && r.prompt == kSecondPrompt; }, kStep))
        << story(&serve);
    auto answered = serve.wait_agent(
        [&](const json& a) {
            return text_of(a["sessionId"]) == thread && text_of(a["lastMessage"]) == "E2E answer 2.";
        },
        kStep);
    EXPECT_TRUE(answered) << story(&serve);
    const std::string log = serve.stop();
    EXPECT_EQ(log.find("pyrvane hook:"), std::string::npos) << log;
}

}  // namespace
