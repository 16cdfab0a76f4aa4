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
#include "real_engine_app.h"

#if defined(PV_ENGINE_PROGRAM) && defined(PV_TTY_PROBE_BIN)

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The smallest PNG: one transparent pixel.
constexpr unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
    0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
    0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

class LaunchEngine : public app_test::RealEngineApp {
protected:
    void SetUp() override {
        isolate_folders();
        fs::copy_file(PV_TTY_PROBE_BIN, dir.path / "bin" / "qwen");
        const char* path = ::getenv("PATH");
        env.set("PATH", (dir.path / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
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
        RealEngineApp::start_app(local(), backends);
    }

    std::shared_ptr<app_test::FakeBackends> backends = std::make_shared<app_test::FakeBackends>();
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
