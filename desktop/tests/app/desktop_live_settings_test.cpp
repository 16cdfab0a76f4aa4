// The Settings window of the running desktop, with the real engine and
// every folder in a temporary one: `--settings` opens it, and xdotool clicks
// where the render harness's accessibility record of the same painter puts
// the targets. "Open at login" is saved in pyrvane-state.json, the hooks
// group's "Turn On" has the engine put its hooks into the agents' settings,
// and "Share usage counts" switched off is saved in analytics.json.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/live_desktop.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/test_child.h"
#include "ui/settings/window.h"
#include "ui/settings_support.h"

namespace {

using desktop_test::LiveDesktop;
using desktop_test::LiveRect;
using desktop_test::Rgb;
using desktop_test::wait_until;
using namespace std::chrono_literals;

constexpr const char* kSettings = "Vesmark Pyrvane Settings";
// Automatic updates off, so that no update check changes the About page
// while the test clicks it; computer use off, so that the driver's state
// does not change the length of the General page's note.
constexpr const char* kState =
    R"({"prefs":{"welcomed":true,"computer_use":false,"automatic_updates":false}})";
constexpr int kWheelSteps = 12;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool near(Rgb a, Rgb b) {
    auto close = [](int x, int y) { return std::abs(x - y) <= 3; };
    return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
}

// Where the targets lie in the painter's own record, window-relative.
struct Targets {
    ImRect open_at_login;  // General, at the top
    ImRect turn_on;        // General, after kWheelSteps wheel steps down
    ImRect about;          // the About tab
    ImRect usage_counts;   // About: the "Share usage counts" switch row
};

Targets harness_targets() {
    Targets t;
    auto paint = [](ui::ScreenContext& ctx) { settings::show_settings_window(ctx); };
    {
        settings_test::Screen s({520, 480}, paint);
        s.m.prefs.computer_use = false;
        s.m.prefs.automatic_updates = false;
        s.settle();
        t.open_at_login = s.node("Open at login")->rect;
        t.about = s.node("About")->rect;
        ImGui::SetCurrentContext(s.gui.context());
        ImGui::GetIO().MouseWheel = -static_cast<float>(kWheelSteps);
        s.frame({ImVec2(260, 300), false});
        s.settle();
        t.turn_on = s.node("Turn On")->rect;
    }
    settings_test::Screen s({520, 480}, paint);
    s.state.settings_tab = 3;
    s.settle();
    t.usage_counts = s.node("Share usage counts")->rect;
    return t;
}

class DesktopLiveSettings : public ::testing::Test {
protected:
    void SetUp() override {
        if (desktop_test::program_on_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
        targets = harness_targets();
        live = std::make_unique<LiveDesktop>(false, "1280x800x24");
        ASSERT_EQ(live->failure(), "");
        live->set_state_file(kState);
    }
    ImVec2 on_screen(ImVec2 p) const { return ImVec2(window.x + p.x, window.y + p.y); }
    void click(ImVec2 p) const {
        const ImVec2 at = on_screen(p);
        live->click(static_cast<int>(at.x), static_cast<int>(at.y), 1);
    }
    Rgb pixel(ImVec2 p) const {
        const ImVec2 at = on_screen(p);
        return live->pixel(static_cast<int>(at.x), static_cast<int>(at.y));
    }
    std::string file(const char* relative) const {
        const auto path = live->dir().path / relative;
        return std::filesystem::exists(path) ? desktop_test::read_file(path) : std::string();
    }

    Targets targets;
    std::unique_ptr<LiveDesktop> live;
    LiveRect window;
};

TEST_F(DesktopLiveSettings, SwitchesAndHooksReachTheirFiles) {
    ASSERT_TRUE(live->start({}, {"--settings"}));
    std::optional<LiveRect> rect;
    ASSERT_TRUE(wait_until(
        [&] {
            rect = live->shown_rect(kSettings);
            return rect && rect->width == 520 && rect->height == 480;
        },
        60s))
        << live->log();
    window = *rect;
    // The painter has drawn the page once the switch's knob shows off.
    const ImVec2 track(targets.open_at_login.Max.x - 33, targets.open_at_login.GetCenter().y);
    ASSERT_TRUE(wait_until(
        [&] {
            return near(pixel(track), Rgb{0xE2, 0xE2, 0xE2});
        },
        30s))
        << "the page did not show; pixel " << int(pixel(track).r) << "\n"
        << live->log();

    // A General switch: saved in pyrvane-state.json.
    click(targets.open_at_login.GetCenter());
    EXPECT_TRUE(wait_until(
        [&] { return has(file("appdata/Vesmark Pyrvane/pyrvane-state.json"), "\"open_at_login\":true"); },
        30s))
        << file("appdata/Vesmark Pyrvane/pyrvane-state.json") << live->log();

    // The hooks group's "Turn On", a dozen wheel steps down the page.
    live->move(static_cast<int>(on_screen(ImVec2(260, 300)).x),
               static_cast<int>(on_screen(ImVec2(260, 300)).y));
    for (int i = 0; i < kWheelSteps; ++i) live->xdotool({"click", "5"});
    const ImVec2 button(targets.turn_on.Min.x + 3, targets.turn_on.GetCenter().y);
    ASSERT_TRUE(wait_until(
        [&] {
            return near(pixel(button), Rgb{0x3B, 0x3B, 0x3B});
        },
        30s))
        << "no button where the record puts \"Turn On\"; pixel " << int(pixel(button).r);
    click(targets.turn_on.GetCenter());
    EXPECT_TRUE(wait_until(
        [&] {
            return has(file("home/.claude/settings.json"), "hook claude") &&
                   has(file("home/.codex/config.toml"), "hook");
        },
        60s))
        << live->log();

    // About: "Share usage counts" (on for a new install) switched off.
    click(targets.about.GetCenter());
    const ImVec2 usage_track(targets.usage_counts.Max.x - 33, targets.usage_counts.GetCenter().y);
    const Rgb accent{0x0A, 0x84, 0xFF};
    ASSERT_TRUE(wait_until([&] { return near(pixel(usage_track), accent); }, 30s))
        << "the About page did not show; pixel " << int(pixel(usage_track).b);
    click(targets.usage_counts.GetCenter());
    EXPECT_TRUE(wait_until(
        [&] { return has(file("local/Vesmark Pyrvane/analytics.json"), "\"enabled\":false"); }, 30s))
        << file("local/Vesmark Pyrvane/analytics.json") << live->log();
}

}  // namespace
