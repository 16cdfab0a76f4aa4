// The engine's hooks and the removal with the real engine (PYRVANE_ENGINE),
// every folder in a temporary folder, under a private session bus with an
// unlocked gnome-keyring: the hooks go into the agents' settings and out
// again through SetHooks, with their status read back; a full removal takes
// the hooks out (their backups stay), the login and menu entries, the AI key
// and the roaming folder, and ends with the text that names the program's
// folder, as no installer put it there; dismissed, the program ends without
// starting its engine again, so the engine's support folder stays gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "app/app.h"
#include "app/report_helpers.h"
#include "app/workers/backends.h"
#include "os/autostart.h"
#include "os/folders.h"
#include "os/installer.h"
#include "os/uninstall.h"
#include "platform/desktop/credential_store.h"
#include "platform/helper_runner.h"
#include "real_engine_app.h"
#include "support/keyring_session.h"
#include "support/programs.h"
#include "support/test_child.h"

#if defined(PV_ENGINE_PROGRAM)

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::Action;
using model::HookState;

constexpr int kTests = 1;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The backups the engine left next to `file`.
int backups_of(const fs::path& file) {
    int n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(file.parent_path(), ec))
        n += entry.path().filename().string().starts_with(file.filename().string() + ".pyrvane-backup-");
    return n;
}

TEST(HooksAndRemoval, WithTheRealEngineAndAKeyring) {
    using desktop_test::have;
    if (!have("dbus-run-session") || !have("gnome-keyring-daemon") || !have("dbus-send"))
        GTEST_SKIP() << "no dbus or gnome-keyring";
    desktop_test::Session s;
    desktop_test::run_suite({"dbus-run-session", "--config-file=" + s.config().string(), "--"},
                            desktop_test::kKeyringUp, "DISABLED_HooksAndRemovalInSession", s.env(), kTests,
                            240s);
}

// [SECTION] inside the session

class DISABLED_HooksAndRemovalInSession : public app_test::RealEngineApp {
protected:
    void SetUp() override {
        isolate_folders();
        env.set("CLAUDE_CONFIG_DIR", (dir.path / "claude").string());
        env.set("CODEX_HOME", (dir.path / "codex").string());
        fs::create_directories(dir.path / "claude");
        fs::create_directories(dir.path / "codex");
        desktop_test::write_file(claude(), "{\"theme\": \"dark\"}\n");
        desktop_test::write_file(codex(), "model = \"o4\"\n");
    }
    void TearDown() override { a.reset(); }

    fs::path claude() const { return dir.path / "claude" / "settings.json"; }
    fs::path codex() const { return dir.path / "codex" / "config.toml"; }

    // Both kinds' hooks in `state` once the change has run and been read back.
    bool hooks_are(HookState state) {
        return frames_until([&] {
            const auto& hooks = a->model.system.hooks;
            return !a->model.system.hooks_busy && hooks.count("claude") && hooks.count("codex") &&
                   hooks.at("claude") == state && hooks.at("codex") == state;
        });
    }
};

TEST_F(DISABLED_HooksAndRemovalInSession, InstallUninstallStatusAndAFullRemoval) {
    start_app(dir.path / "local" / "Vesmark Pyrvane", worker::desktop_backends(dir.path / "analytics"));

    // Installed: both files carry the hooks, and the status says so.
    a->actions.push_back(Action::SetHooks{true});
    ASSERT_TRUE(hooks_are(HookState::On)) << a->model.system.hooks_error.value_or("");
    EXPECT_TRUE(has(desktop_test::read_file(claude()), "\"hooks\"")) << desktop_test::read_file(claude());
    EXPECT_TRUE(has(desktop_test::read_file(claude()), "pyrvane")) << desktop_test::read_file(claude());
    EXPECT_TRUE(has(desktop_test::read_file(codex()), "notify")) << desktop_test::read_file(codex());
    EXPECT_TRUE(has(desktop_test::read_file(codex()), "pyrvane")) << desktop_test::read_file(codex());
    auto status = os::run_engine_hooks("status");
    ASSERT_TRUE(status.ok()) << status.error().full_text();
    EXPECT_EQ(app::hooks_state_from_status(*status),
              (std::map<std::string, HookState>{{"claude", HookState::On}, {"codex", HookState::On}}))
        << *status;

    // Uninstalled: gone again, the user's own settings kept.
    a->actions.push_back(Action::SetHooks{false});
    ASSERT_TRUE(hooks_are(HookState::Off)) << a->model.system.hooks_error.value_or("");
    EXPECT_FALSE(has(desktop_test::read_file(claude()), "pyrvane")) << desktop_test::read_file(claude());
    EXPECT_TRUE(has(desktop_test::read_file(claude()), "\"theme\"")) << desktop_test::read_file(claude());
    EXPECT_FALSE(has(desktop_test::read_file(codex()), "pyrvane")) << desktop_test::read_file(codex());

    // Everything a removal takes: the hooks, both entries, the AI key and
    // the roaming folder.
    a->actions.push_back(Action::SetHooks{true});
    ASSERT_TRUE(hooks_are(HookState::On));
    ASSERT_TRUE(os::set_open_at_login(true, dir.path / "bin" / "vesmark-pyrvane").ok());
    fs::create_directories(os::menu_entry_path().parent_path());
    desktop_test::write_file(os::menu_entry_path(), "[Desktop Entry]\nName=Vesmark Pyrvane\n");
    ASSERT_TRUE(fs::exists(os::autostart_entry_path()));
    ASSERT_TRUE(platform::credential_write(platform::CredentialSlot::OwnKey, "sk-test-key").ok());
    auto written = platform::credential_read(platform::CredentialSlot::OwnKey);
    ASSERT_TRUE(written.ok()) << written.error().full_text();
    ASSERT_EQ(*written, std::optional<std::string>("sk-test-key"));
    const fs::path roaming = os::roaming_dir();
    fs::create_directories(roaming);
    desktop_test::write_file(roaming / "settings.json", "{}");

    a->actions.push_back(Action::StartUninstall{});
    ASSERT_TRUE(frames_until([&] {
        return a->model.system.uninstall.state == model::Uninstall::State::AppFailed;
    })) << static_cast<int>(a->model.system.uninstall.state)
        << " "
        << (a->model.system.uninstall.failures.empty() ? "" : a->model.system.uninstall.failures.front());
    EXPECT_EQ(a->model.system.uninstall.message,
              "This copy of Pyrvane wasn't installed with its installer, so its folder (" +
                  os::program_folder() + ") was left in place. Delete it after Pyrvane quits.");
    EXPECT_FALSE(has(desktop_test::read_file(claude()), "pyrvane")) << desktop_test::read_file(claude());
    EXPECT_FALSE(has(desktop_test::read_file(codex()), "pyrvane")) << desktop_test::read_file(codex());
    EXPECT_GE(backups_of(claude()), 1);
    EXPECT_GE(backups_of(codex()), 1);
    EXPECT_FALSE(fs::exists(os::autostart_entry_path()));
    EXPECT_FALSE(fs::exists(os::menu_entry_path()));
    EXPECT_FALSE(fs::exists(roaming));
    auto key = platform::credential_read(platform::CredentialSlot::OwnKey);
    ASSERT_TRUE(key.ok()) << key.error().full_text();
    EXPECT_EQ(*key, std::nullopt);

    // Dismissed: the program ends; its engine is not started again to
    // write its support folder anew.
    EXPECT_FALSE(fs::exists(dir.path / "local" / "Vesmark Pyrvane"));
    ASSERT_FALSE(a->engine_ready);
    a->actions.push_back(Action::DismissUninstall{});
    ASSERT_TRUE(frames_until([&] { return a->quit_requested(); }));
    EXPECT_FALSE(a->engine_ready);
    EXPECT_FALSE(fs::exists(dir.path / "local" / "Vesmark Pyrvane"));
}

// Every step of a removal failing: an engine whose `hooks` exits 1 with a
// message, a login entry that is a folder with a file in it, no session bus
// for the keyring and a settings folder holding an immutable file. The
// failures come in that order; dismissed, the engine runs again.
class RemovalWhereEveryStepFails : public app_test::RealEngineApp {
protected:
    void SetUp() override {
        isolate_folders();
        env.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        env.set("CLAUDE_CONFIG_DIR", (dir.path / "claude").string());
        env.set("CODEX_HOME", (dir.path / "codex").string());
    }
    void TearDown() override {
        a.reset();
        if (!stuck.empty()) chattr("-i", stuck);
    }
    static bool chattr(const std::string& flag, const fs::path& file) {
        platform::HelperCommand command{"chattr", {flag, file.string()}, {}, {}, 0};
        auto out = platform::run_helper(command, std::chrono::seconds(20));
        return out.ok() && out->status == 0;
    }
    fs::path stuck;
};

TEST_F(RemovalWhereEveryStepFails, PartialListsEveryStepInOrder) {
    if (desktop_test::program_on_path("chattr").empty()) GTEST_SKIP() << "no chattr";
    const fs::path roaming = os::roaming_dir();
    fs::create_directories(roaming);
    desktop_test::write_file(roaming / "settings.json", "{}");
    if (!chattr("+i", roaming / "settings.json")) GTEST_SKIP() << "this file system keeps no immutable files";
    stuck = roaming / "settings.json";
    fs::create_directories(os::autostart_entry_path());
    desktop_test::write_file(os::autostart_entry_path() / "inside", "");

    start_app(dir.path / "local" / "Vesmark Pyrvane", worker::desktop_backends(dir.path / "analytics"));
    desktop_test::write_file(dir.path / "bin" / "broken-engine",
                             "#!/bin/sh\necho 'no hooks today' >&2\nexit 1\n");
    fs::permissions(dir.path / "bin" / "broken-engine", fs::perms::owner_all);
    env.set("PYRVANE_ENGINE", (dir.path / "bin" / "broken-engine").string());

    a->actions.push_back(Action::StartUninstall{});
    ASSERT_TRUE(frames_until([&] {
        return a->model.system.uninstall.state == model::Uninstall::State::Partial;
    })) << static_cast<int>(a->model.system.uninstall.state)
        << " " << a->model.system.uninstall.message;
    const auto& failures = a->model.system.uninstall.failures;
    ASSERT_EQ(failures.size(), 4u) << ::testing::PrintToString(failures);
    EXPECT_TRUE(failures[0].starts_with("Removing the hooks: no hooks today")) << failures[0];
    EXPECT_TRUE(has(failures[0], (dir.path / "claude" / "settings.json").string())) << failures[0];
    EXPECT_TRUE(failures[1].starts_with("Removing the login item: ")) << failures[1];
    EXPECT_TRUE(failures[2].starts_with("Removing your AI key from the system keyring: ")) << failures[2];
    EXPECT_TRUE(failures[3].starts_with("Removing Pyrvane's settings: ")) << failures[3];
    EXPECT_TRUE(has(failures[3], roaming.string())) << failures[3];

    // Dismissed: idle again, over a running engine.
    env.set("PYRVANE_ENGINE", std::string(PV_ENGINE_PROGRAM));
    a->actions.push_back(Action::DismissUninstall{});
    ASSERT_TRUE(frames_until([&] {
        return a->model.system.uninstall.state == model::Uninstall::State::Idle && a->engine_ready;
    })) << "the engine did not come back";
}

}  // namespace

#endif
