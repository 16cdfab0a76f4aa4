// The global hotkeys on an X server of the test's own (key grabs change the
// server's state, and XTest presses go to whoever holds the grab): presses
// through xdotool, a combination another client took first, held keys and
// the release watcher's limit.
#include <gtest/gtest.h>

#include <memory>

#include "os/tray/tray.h"
#include "platform/desktop/xcb_connection.h"
#include "platform/helper_runner.h"
#include "support/own_xvfb.h"
#include "support/temp_dir.h"
#include "support/test_child.h"
#include "support/tray_posts.h"

namespace {

using desktop_test::TrayLog;
using namespace std::chrono_literals;

// The tray on its own X server (and, run again under a private bus, never
// on the user's session bus).
struct HotkeyFixture {
    desktop_test::OwnXvfb x{"640x480x24"};
    std::shared_ptr<TrayLog> log = std::make_shared<TrayLog>();
    std::shared_ptr<os::Tray> tray;

    explicit HotkeyFixture(std::chrono::milliseconds hold_limit = 120s) {
        if (x.display().empty()) return;
        os::TrayOptions options;
        options.display = x.display();
        options.hold_limit = hold_limit;
        tray = os::Tray::start(desktop_test::posts_into(log), options);
    }
    // Registers both and waits for the answer.
    bool set(const std::string& message, const std::string& point_ask, const std::string& answer) {
        const std::size_t before = log->count(answer);
        tray->command(os::tray_commands::SetHotkeys{message, point_ask});
        return log->wait_for(answer, before + 1);
    }
    void xdotool(std::vector<std::string> args) const {
        platform::HelperCommand command{"xdotool", std::move(args), {{"DISPLAY", x.display()}}, {}, 0};
        auto ran = platform::run_helper(command, std::chrono::seconds(30));
        ASSERT_TRUE(ran.ok()) << ran.error().full_text();
        EXPECT_EQ(ran->status, 0u) << ran->stderr;
    }
};

bool on_private_bus() {
    if (desktop_test::in_test_child()) return true;
    desktop_test::TempDir dir;
    desktop_test::rerun_current_test({.bus_config = desktop_test::write_bus_config(dir.path)});
    return false;
}

TEST(TrayHotkeys, PressesAndHolds) {
    if (!on_private_bus()) return;
    HotkeyFixture f;
    if (f.x.display().empty()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(f.tray->running());
    ASSERT_TRUE(f.set("ctrl+alt+space", "ctrl+alt+p", "hotkeys true"));

    f.xdotool({"key", "ctrl+alt+space"});
    ASSERT_TRUE(f.log->wait_for("activate compose"));
    // Without its modifiers the key is not the hotkey.
    f.xdotool({"key", "space"});

    // Held for a second: one press, one release, whatever the key repeat
    // does meanwhile.
    f.xdotool({"keydown", "ctrl+alt+p"});
    ASSERT_TRUE(f.log->wait_for("activate point-press"));
    EXPECT_FALSE(f.log->wait_for("activate point-release", 1, 1s));
    f.xdotool({"keyup", "ctrl+alt+p"});
    ASSERT_TRUE(f.log->wait_for("activate point-release"));
    f.xdotool({"key", "ctrl+alt+space"});
    ASSERT_TRUE(f.log->wait_for("activate compose", 2));
    EXPECT_EQ(f.log->lines(),
              (std::vector<std::string>{"hotkeys true", "activate compose", "activate point-press",
                                        "activate point-release", "activate compose"}));
}

TEST(TrayHotkeys, Registrations) {
    if (!on_private_bus()) return;
    HotkeyFixture f;
    if (f.x.display().empty()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(f.tray->running());
    // Upper case registers like lower case; "none" leaves its id free.
    ASSERT_TRUE(f.set("none", "CTRL+ALT+P", "hotkeys true"));
    f.xdotool({"key", "ctrl+alt+p"});
    ASSERT_TRUE(f.log->wait_for("activate point-release"));
    EXPECT_EQ(f.log->count("activate point-press"), 1u);
    // Both off, and texts that do not parse: nothing registered, no toast.
    ASSERT_TRUE(f.set("none", "none", "hotkeys false"));
    ASSERT_TRUE(f.set("shift+a", "ctrl+", "hotkeys false"));
    f.xdotool({"key", "ctrl+alt+p"});
    f.xdotool({"key", "ctrl+alt+space"});
    // alt alone is enough for a hotkey.
    ASSERT_TRUE(f.set("alt+shift+1", "none", "hotkeys true"));
    f.xdotool({"key", "alt+shift+1"});
    ASSERT_TRUE(f.log->wait_for("activate compose"));
    EXPECT_EQ(f.log->count("activate point-press"), 1u);
    for (const std::string& line : f.log->lines()) EXPECT_FALSE(line.starts_with("notice")) << line;
}

TEST(TrayHotkeys, TakenByAnotherClient) {
    if (!on_private_bus()) return;
    HotkeyFixture f;
    if (f.x.display().empty()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(f.tray->running());
    // Another client grabs ctrl+alt+p with NumLock on: only one variant is
    // taken, yet the whole hotkey is refused and its other variants freed.
    auto other = platform::XcbConnection::open(f.x.display());
    ASSERT_TRUE(other.ok());
    xcb_connection_t* c = (*other)->get();
    const xcb_keycode_t first = xcb_get_setup(c)->min_keycode;
    const int count = xcb_get_setup(c)->max_keycode - first + 1;
    auto* mapping = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr);
    ASSERT_NE(mapping, nullptr);
    xcb_keycode_t p_key = 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int per = mapping->keysyms_per_keycode;
    for (int i = 0; i < count && p_key == 0; ++i)
        if (syms[i * per] == 'p') p_key = static_cast<xcb_keycode_t>(first + i);
    std::free(mapping);
    ASSERT_NE(p_key, 0);
    const std::uint16_t ctrl_alt_numlock = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2;
    ASSERT_EQ((*other)->check(xcb_grab_key_checked(c, 1, (*other)->root(), ctrl_alt_numlock, p_key,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
              0);

    ASSERT_TRUE(f.set("ctrl+alt+space", "ctrl+alt+p", "hotkeys true"));
    EXPECT_EQ(f.log->count("notice Shortcuts: Ctrl+Alt+P is taken by another app"), 1u);
    f.xdotool({"key", "ctrl+alt+space"});
    ASSERT_TRUE(f.log->wait_for("activate compose"));
    // Our plain variant was given back: the other client can take it now.
    EXPECT_EQ(
        (*other)->check(xcb_grab_key_checked(c, 1, (*other)->root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
                                             p_key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
        0);
    // The only hotkey asked for is taken: nothing registered.
    ASSERT_TRUE(f.set("none", "ctrl+alt+p", "hotkeys false"));
    EXPECT_EQ(f.log->count("notice Shortcuts: Ctrl+Alt+P is taken by another app"), 2u);
}

TEST(TrayHotkeys, HeldPastTheLimit) {
    if (!on_private_bus()) return;
    HotkeyFixture f(300ms);
    if (f.x.display().empty()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(f.tray->running());
    ASSERT_TRUE(f.set("none", "ctrl+alt+p", "hotkeys true"));
    f.xdotool({"keydown", "ctrl+alt+p"});
    // Released by the limit while the key is still down.
    ASSERT_TRUE(f.log->wait_for("activate point-release"));
    f.xdotool({"keyup", "ctrl+alt+p"});
    EXPECT_EQ(f.log->count("activate point-press"), 1u);
}

TEST(TrayHotkeys, NoDisplay) {
    if (!on_private_bus()) return;
    auto log = std::make_shared<TrayLog>();
    os::TrayOptions options;
    options.display = ":65000";
    auto tray = os::Tray::start(desktop_test::posts_into(log), options);
    ASSERT_TRUE(tray->running());  // the bus is there
    tray->command(os::tray_commands::SetHotkeys{"ctrl+alt+space", "ctrl+alt+p"});
    ASSERT_TRUE(log->wait_for("hotkeys false"));
    EXPECT_EQ(log->lines(), std::vector<std::string>{"hotkeys false"});
}

}  // namespace
