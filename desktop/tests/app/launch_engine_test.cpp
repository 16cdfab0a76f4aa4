// A New Session launch through the real engine (PYRVANE_ENGINE), its folders
// in a temporary folder: a screenshot is taken (by a stand-in capture that
// writes a PNG into the screenshots folder), a terminal program copied as
// "qwen" starts in the background, its launchResult is ok, and the new
// agent's chat opens once the engine's snapshot lists it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <thread>

#include "app/app.h"
#include "app_support.h"
#include "common/json/reader.h"
#include "fake_backends.h"
#include "support/scoped_env.h"

#if defined(PV_ENGINE_PROGRAM) && defined(PV_TTY_PROBE_BIN)

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kSoon = 40s;  // generous: other suites run at the same time

// The smallest PNG: one transparent pixel.
constexpr unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
    0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
    0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

using desktop_test::ScopedEnv;

class LaunchEngine : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"local", "roaming", "home", "run", "bin", "proj", "data", "config"})
            fs::create_directories(dir.path / name);
        fs::permissions(dir.path / "run", fs::perms::owner_all);
        fs::copy_file(PV_TTY_PROBE_BIN, dir.path / "bin" / "qwen");
        const char* path = ::getenv("PATH");
        env.set("PATH", (dir.path / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
        env.set("PYRVANE_ENGINE", std::string(PV_ENGINE_PROGRAM));
        env.set("LOCALAPPDATA", (dir.path / "local").string());
        env.set("APPDATA", (dir.path / "roaming").string());
        env.set("USERPROFILE", (dir.path / "home").string());
        env.set("HOME", (dir.path / "home").string());
        env.set("XDG_DATA_HOME", (dir.path / "data").string());
        env.set("XDG_CONFIG_HOME", (dir.path / "config").string());
        env.set("XDG_RUNTIME_DIR", (dir.path / "run").string());
        env.set("TMUX", std::nullopt);
        env.set("PYRVANE_TERMINAL", std::nullopt);
    }
    void TearDown() override {
        a.reset();  // stops the engine
        // The hosted program ends with its session.
        if (!session.empty()) {
            std::ifstream in(local() / "pty" / (session + ".json"));
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            auto info = pv::json::parse(text);
            const pv::json::Value* child = info.ok() ? info->find_last("childPid") : nullptr;
            if (child != nullptr && child->is_number() && child->num_kind() == pv::json::NumKind::U64)
                ::kill(static_cast<pid_t>(child->as_u64()), SIGKILL);
        }
    }

    fs::path local() const { return dir.path / "local" / "Vesmark Pyrvane"; }

    void start_app() {
        // The stand-in capture saves where the engine takes screenshots from.
        backends->screenshot = [shots = local() / "screenshots"]() -> pv::Result<fs::path> {
            fs::create_directories(shots);
            fs::path file = shots / "shot.png";
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
            return file;
        };
        auto engine = os::Engine::start("");
        ASSERT_TRUE(engine.ok()) << engine.error().full_text();
        app::AppParts parts{
            app::wrap_engine(std::move(*engine)),
            std::nullopt,
            std::make_shared<app_test::RecordingToolkit>(std::make_shared<app_test::ToolkitLog>()),
            std::make_shared<app_test::TestClock>(),
            std::make_unique<app_test::RecordingServices>(std::make_shared<app_test::ServiceLog>()),
            app::AppFolders{dir.path / "app-roaming", local()},
            backends};
        a = app::App::create(std::move(parts));
        a->model.prefs.computer_use = false;
        ASSERT_TRUE(frames_until([&] { return a->engine_ready; })) << "no hello from the engine";
    }

    bool frames_until(const std::function<bool()>& done) {
        for (auto until = std::chrono::steady_clock::now() + kSoon;
             std::chrono::steady_clock::now() < until;) {
            a->update();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    desktop_test::TempDir dir;
    ScopedEnv env;
    std::shared_ptr<app_test::FakeBackends> backends = std::make_shared<app_test::FakeBackends>();
    std::unique_ptr<app::App> a;
    std::string session;
};

TEST_F(LaunchEngine, ABackgroundSessionWithAScreenshotOpensItsChat) {
    start_app();
    a->set_view(model::View::NewSession);
    a->apply_action(app::Action::SetScreenshot{true});
    ASSERT_TRUE(frames_until([&] {
        return a->model.new_session.screenshot.state == model::Capture::State::Ready;
    })) << a->model.new_session.screenshot.message;

    sessions::SessionLaunch launch;
    launch.kind = "qwen";
    launch.folder = (dir.path / "proj").string();
    launch.prompt = "hello qwen";
    launch.screenshot = fs::path(a->model.new_session.screenshot.path);
    launch.background = true;
    a->apply_action(app::Action::LaunchSession{launch});
    a->update();
    ASSERT_TRUE(a->model.launch_preview);
    EXPECT_EQ(a->model.panel, model::View::Inbox);

    ASSERT_TRUE(frames_until([&] { return !a->model.new_session.launching; }));
    ASSERT_FALSE(a->model.new_session.launch_error) << *a->model.new_session.launch_error;
    // The chat opens once a snapshot lists the session's agent (which may
    // already have come with the frame that took the result).
    ASSERT_TRUE(frames_until([&] { return a->model.chat.has_value(); })) << "the chat did not open";
    EXPECT_FALSE(a->awaited_session);
    const model::Agent* agent = model::agent_by_id(a->model.agents, a->model.chat->agent_id);
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->route && agent->route->session);
    session = *agent->route->session;
    EXPECT_EQ(session.rfind("qwen-", 0), 0u) << session;
    EXPECT_TRUE(agent->matches_session(session));
    // The chat shows in the Inbox the preview moved to.
    EXPECT_EQ(a->model.panel, model::View::Inbox);
    EXPECT_EQ(a->model.prefs.recent_kinds, std::vector<std::string>{"qwen"});
}

}  // namespace

#endif
