// The desktop with the real engine on a display of the test's own and a
// private session bus with a fake StatusNotifierWatcher: "Send Logs…" chosen
// in the tray's menu, with no account service set, saves the report in the
// home folder (its Desktop, its Downloads or itself) and opens its folder
// with xdg-open.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/desktop/session_bus.h"
#include "support/fake_bus_service.h"
#include "support/live_desktop.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/test_child.h"

namespace {

namespace bus = platform::bus;
namespace fs = std::filesystem;
using desktop_test::LiveDesktop;
using desktop_test::wait_until;
using namespace std::chrono_literals;

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kHeader = "Vesmark Pyrvane 0.6.16 (Linux x86_64)";

bus::Deadline soon() { return bus::Clock::now() + std::chrono::seconds(10); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The report saved in one of the folders it may go to: its path and text.
std::optional<std::pair<fs::path, std::string>> saved_report(const fs::path& home) {
    for (const fs::path& folder : {home / "Desktop", home / "Downloads", home}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            if (!entry.is_regular_file()) continue;
            std::string text = desktop_test::read_file(entry.path());
            if (has(text, kHeader)) return std::make_pair(entry.path(), std::move(text));
        }
    }
    return std::nullopt;
}

TEST(DesktopLiveTray, SendLogsSavesTheReportAndOpensItsFolder) {
    if (!desktop_test::in_test_child()) {
        desktop_test::TempDir dir;
        desktop_test::rerun_current_test({.bus_config = desktop_test::write_bus_config(dir.path)});
        return;
    }
    if (desktop_test::program_on_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    desktop_test::FakeBusService watcher(
        kWatcher, "/StatusNotifierWatcher", kWatcher,
        {{"RegisterStatusNotifierItem", [](const bus::Incoming&) -> pv::Result<std::vector<bus::Value>> {
              return std::vector<bus::Value>{};
          }}});
    ASSERT_EQ(watcher.status(), "");
    LiveDesktop live(false);
    ASSERT_EQ(live.failure(), "");
    const fs::path& d = live.dir().path;
    // xdg-open records what it was given.
    fs::create_directories(d / "bin");
    desktop_test::write_file(d / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" +
                                                         (d / "xdg-open.args").string() + "'\n");
    fs::permissions(d / "bin" / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    ASSERT_TRUE(
        live.start({{"DBUS_SESSION_BUS_ADDRESS", std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS"))},
                    {"PYRVANE_ACCOUNT_URL", std::nullopt},
                    {"PATH", (d / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")}}));

    // The tray's item registers with the watcher.
    ASSERT_TRUE(wait_until([&] { return !watcher.calls().empty(); }, 60s)) << live.log();
    const auto calls = watcher.calls();
    ASSERT_FALSE(calls.front().args.empty());
    const std::string* item = calls.front().args.front().text();
    ASSERT_NE(item, nullptr);
    auto session = bus::SessionBus::connect(soon());
    ASSERT_TRUE(session.ok());
    auto menu_call = [&](const std::string& member, std::vector<bus::Value> args) {
        return session->call({*item, "/MenuBar", "com.canonical.dbusmenu", member, std::move(args)}, soon());
    };
    // The id of "Send Logs…" in the menu.
    std::optional<std::int32_t> send_logs;
    ASSERT_TRUE(wait_until(
        [&] {
            auto layout = menu_call("GetLayout",
                                    {bus::Value::int32(0), bus::Value::int32(-1), bus::Value::strings({})});
            if (!layout.ok() || layout->size() != 2) return false;
            for (const bus::Value& child : (*layout)[1].items()[2].items()) {
                const bus::Value& entry = child.unwrapped();
                const bus::Value* label = entry.items()[1].lookup("label");
                if (label && label->text() && *label->text() == "Send Logs\u2026")
                    send_logs = static_cast<std::int32_t>(entry.items()[0].integer().value_or(-1));
            }
            return send_logs.has_value();
        },
        30s))
        << live.log();

    // Chosen once the engine is ready: a report written while it starts says
    // so, and is taken away for the next one.
    const fs::path home = d / "home";
    std::optional<std::pair<fs::path, std::string>> report;
    ASSERT_TRUE(wait_until(
        [&] {
            auto clicked =
                menu_call("Event", {bus::Value::int32(*send_logs), bus::Value::string("clicked"),
                                    bus::Value::variant(bus::Value::string("")), bus::Value::uint32(0)});
            if (!clicked.ok()) return false;
            if (!wait_until([&] { return (report = saved_report(home)).has_value(); }, 20s)) return false;
            if (has(report->second, "Engine: Ready")) return true;
            fs::remove(report->first);
            fs::remove(d / "xdg-open.args");
            return false;
        },
        90s))
        << live.log();
    EXPECT_TRUE(has(report->second, kHeader)) << report->second;
    ASSERT_TRUE(wait_until([&] { return fs::exists(d / "xdg-open.args"); }, 20s)) << live.log();
    const std::string args = desktop_test::read_file(d / "xdg-open.args");
    EXPECT_TRUE(has(args, report->first.parent_path().string())) << args;
}

}  // namespace
