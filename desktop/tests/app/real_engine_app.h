// A fixture for the App without a window driving the real engine
// (PYRVANE_ENGINE): every folder the two programs use lies in a temporary
// folder, and the App's frames run until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/app.h"
#include "app_support.h"
#include "os/engine/engine.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace app_test {

class RealEngineApp : public ::testing::Test {
protected:
    // Generous: other suites run at the same time.
    static constexpr std::chrono::seconds kSoon{40};

    // Makes the folders under the temporary folder (local, roaming, home,
    // run, bin, proj, data, config) and points the environment at them.
    void isolate_folders() {
        namespace fs = std::filesystem;
        for (const char* name : {"local", "roaming", "home", "run", "bin", "proj", "data", "config"})
            fs::create_directories(dir.path / name);
        fs::permissions(dir.path / "run", fs::perms::owner_all);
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

    // Starts the engine and the App over it, and waits for the engine's hello.
    void start_app(const std::filesystem::path& app_local, std::shared_ptr<worker::Backends> backends) {
        auto engine = os::Engine::start("");
        ASSERT_TRUE(engine.ok()) << engine.error().full_text();
        app::AppParts parts{app::wrap_engine(std::move(*engine)),
                            std::nullopt,
                            std::make_shared<RecordingToolkit>(std::make_shared<ToolkitLog>()),
                            std::make_shared<TestClock>(),
                            std::make_unique<RecordingServices>(std::make_shared<ServiceLog>()),
                            app::AppFolders{dir.path / "app-roaming", app_local},
                            std::move(backends)};
        a = app::App::create(std::move(parts));
        a->model.prefs.computer_use = false;
        ASSERT_TRUE(frames_until([&] { return a->engine_ready; })) << "no hello from the engine";
    }

    // Runs frames until `done` holds; false when kSoon passes first.
    bool frames_until(const std::function<bool()>& done) {
        for (auto until = std::chrono::steady_clock::now() + kSoon;
             std::chrono::steady_clock::now() < until;) {
            a->update();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    desktop_test::TempDir dir;
    desktop_test::ScopedEnv env;
    std::unique_ptr<app::App> a;
};

}  // namespace app_test
