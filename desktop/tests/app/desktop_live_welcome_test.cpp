// The desktop under its own X server with the real engine, driven with
// xdotool as a user drives it. A fresh profile: the Welcome window opens
// about 1.5 s after start, two Enter presses store step 2, a restart resumes
// there, closing the window marks the guide seen and the next start opens
// none. A right click on the pill, "Routines…", "Create a routine", the form
// typed in and saved: the engine's cards.db holds the routine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

#include "common/json/reader.h"
#include "platform/helper_runner.h"
#include "support/live_desktop.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/test_child.h"

namespace {

using desktop_test::LiveDesktop;
using desktop_test::LiveRect;
using desktop_test::wait_until;
using namespace std::chrono_literals;

constexpr const char* kWelcome = "Welcome to Vesmark Pyrvane";
constexpr const char* kPill = "Vesmark Pyrvane";
constexpr const char* kMenu = "Vesmark Pyrvane menu";
constexpr const char* kPanel = "Vesmark Pyrvane panel";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class DesktopLiveWelcome : public ::testing::Test {
protected:
    void SetUp() override {
        if (desktop_test::program_on_path("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
        live = std::make_unique<LiveDesktop>(false);
        ASSERT_EQ(live->failure(), "");
    }
    std::filesystem::path state_file() const {
        return live->dir().path / "appdata" / "Vesmark Pyrvane" / "pyrvane-state.json";
    }
    // A preference of the state file, as its JSON text; empty while unreadable.
    std::string pref(std::string_view key) const {
        auto parsed = pv::json::parse(desktop_test::read_file(state_file()));
        if (!parsed.ok()) return "";
        const pv::json::Value* prefs = parsed->find_last("prefs");
        const pv::json::Value* value = prefs != nullptr ? prefs->find_last(key) : nullptr;
        if (value == nullptr) return "";
        if (value->is_bool()) return value->as_bool() ? "true" : "false";
        if (value->is_number()) return std::to_string(value->as_u64());
        return "?";
    }
    // The seconds since start of the log's "welcome: shown at step <n>" line.
    std::optional<double> shown_at(int n) const {
        std::smatch m;
        const std::string log = live->log();
        const std::regex line("([0-9]+\\.[0-9]+)s: welcome: shown at step " + std::to_string(n));
        if (!std::regex_search(log, m, line)) return std::nullopt;
        return std::stod(m[1].str());
    }
    unsigned long welcome_window() {
        unsigned long w = 0;
        EXPECT_TRUE(wait_until(
            [&] {
                auto shown = live->shown(kWelcome);
                if (!shown.empty()) w = shown.front();
                return w != 0;
            },
            60s))
            << live->log();
        return w;
    }
    // Gives the window the keyboard and presses Enter in it.
    void press_enter(unsigned long window) {
        const std::string id = std::to_string(window);
        live->xdotool({"windowfocus", id});
        ASSERT_TRUE(wait_until([&] { return has(live->xdotool({"getwindowfocus"}), id); }, 10s));
        live->xdotool({"key", "--window", id, "Return"});
    }

    std::unique_ptr<LiveDesktop> live;
};

TEST_F(DesktopLiveWelcome, OpensResumesAndOnceClosedStaysClosed) {
    live->seen_welcome = false;
    ASSERT_TRUE(live->start());
    unsigned long window = welcome_window();
    ASSERT_NE(window, 0u);
    const auto opened = shown_at(1);
    ASSERT_TRUE(opened) << live->log();
    // The log counts from a moment after the App's start.
    EXPECT_GE(*opened, 1.3) << "the guide waits 1.5 s after start";

    press_enter(window);
    ASSERT_TRUE(wait_until([&] { return pref("welcome_step") == "1"; }, 20s)) << live->log();
    press_enter(window);
    ASSERT_TRUE(wait_until([&] { return pref("welcome_step") == "2"; }, 20s)) << live->log();
    EXPECT_EQ(pref("welcomed"), "false");

    // A restart resumes at step 2 (logged as the third step).
    live->stop();
    ASSERT_TRUE(live->start());
    window = welcome_window();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(wait_until([&] { return shown_at(3).has_value(); }, 10s)) << live->log();

    // Closing the window finishes the guide.
    live->ask_to_close(window);
    ASSERT_TRUE(wait_until([&] { return pref("welcomed") == "true" && live->shown(kWelcome).empty(); }, 20s))
        << live->log();

    // The next start opens no guide.
    live->stop();
    ASSERT_TRUE(live->start());
    ASSERT_TRUE(wait_until([&] { return live->shown_rect(kPill).has_value(); }, 60s)) << live->log();
    EXPECT_FALSE(wait_until([&] { return !live->shown(kWelcome).empty(); }, 4s)) << live->log();
    EXPECT_FALSE(has(live->log(), "welcome: shown")) << live->log();
}

TEST_F(DesktopLiveWelcome, APillMenuRoutineIsSavedByTheEngine) {
    if (desktop_test::program_on_path("sqlite3").empty()) GTEST_SKIP() << "sqlite3 is not installed";
    ASSERT_TRUE(live->start({{"TZ", "Europe/Berlin"}}));
    std::optional<LiveRect> pill;
    ASSERT_TRUE(wait_until([&] { return (pill = live->shown_rect(kPill)).has_value(); }, 60s)) << live->log();

    // The menu: rows of 22 points under 5 of padding, a separator of 9 after
    // the fifth; "Routines…" is the sixth row.
    live->click(pill->x + 25, pill->y + 25, 3);
    std::optional<LiveRect> menu;
    ASSERT_TRUE(wait_until([&] { return (menu = live->shown_rect(kMenu)).has_value(); }, 10s)) << live->log();
    ASSERT_TRUE(wait_until([&] { return has(live->log(), "menu holds the pointer and keyboard"); }, 10s));
    live->click(menu->x + 40, menu->y + 5 + 5 * 22 + 9 + 11, 1);

    // The Routines view: its last line is "Create a routine", 14 points of
    // margin above the panel's bottom.
    std::optional<LiveRect> panel;
    ASSERT_TRUE(wait_until([&] { return (panel = live->shown_rect(kPanel)) && panel->height > 100; }, 20s))
        << live->log();
    // The panel settles its height over a few frames: a click that lands
    // before is tried again.
    bool editor = false;
    for (int attempt = 0; attempt < 10 && !editor; ++attempt) {
        panel = live->shown_rect(kPanel);
        ASSERT_TRUE(panel) << live->log();
        live->click(panel->x + 60, panel->y1() - 25, 1);
        editor = wait_until([&] { return (panel = live->shown_rect(kPanel)) && panel->height > 400; }, 2s);
    }
    ASSERT_TRUE(editor) << live->log();
    const std::string id = std::to_string(live->shown(kPanel).front());
    ASSERT_TRUE(wait_until([&] { return has(live->xdotool({"getwindowfocus"}), id); }, 10s));

    // The editor's fields from the top: the name, then the task; "Confirm
    // and save" stands on the last line. Keys that reach a field in the
    // frame of its click can be lost: a save that does not come is typed again.
    const std::string db = (live->dir().path / "local" / "Vesmark Pyrvane" / "cards" / "cards.db").string();
    auto type_into = [&](int y, const std::string& text) {
        live->xdotool({"mousemove", std::to_string(panel->x + 190), std::to_string(panel->y + y), "click",
                       "1", "sleep", "0.3", "type", "--delay", "20", text});
    };
    std::string rows;
    bool saved = false;
    for (int attempt = 0; attempt < 5 && !saved; ++attempt) {
        type_into(126, "Morning notes");
        type_into(170, "Copy the notes");
        panel = live->shown_rect(kPanel);  // its height may have settled since
        ASSERT_TRUE(panel);
        live->click(panel->x + 66, panel->y1() - 24, 1);
        saved = wait_until(
            [&] {
                auto out = platform::run_helper(
                    platform::HelperCommand{"sqlite3", {db, "select enabled, draft from routines"}, {}, {}},
                    10s);
                rows = out.ok() ? out->stdout : "";
                return has(rows, "Morning notes");
            },
            5s);
    }
    ASSERT_TRUE(saved) << rows << live->log();
    EXPECT_TRUE(has(rows, R"(Copy the notes)")) << rows;
    EXPECT_TRUE(has(rows, R"("timezone":"Europe/Berlin")")) << rows;
    EXPECT_TRUE(has(rows, R"("cwd":")" + (live->dir().path / "home").string() + "\"")) << rows;
    EXPECT_TRUE(rows.starts_with("1|")) << rows;
}

}  // namespace
