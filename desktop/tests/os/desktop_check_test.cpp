// --check-desktop: exactly six keys, one compact line, no display or bus
// needed.
#include "os/desktop_check.h"

#include <gtest/gtest.h>

#include "common/json/writer.h"
#include "support/programs.h"

namespace {

// Builds the expected line with its keys in sorted order. Only the notifications value changes,
// written as true or false.
std::string report_line(bool notifications) {
    return std::string(
               R"({"dictation":"PulseAudio + whisper.cpp","globalShortcuts":["Ctrl+Alt+Space","Ctrl+Alt+P"],)") +
           R"("notifications":)" + (notifications ? "true" : "false") +
           R"(,"screenshots":"display under the pointer","system":"linux","tray":true})";
}

TEST(DesktopCheck, ReportForEachNotificationsAnswer) {
    for (bool allowed : {true, false}) {
        // print_desktop_check takes a callback that answers whether notifications are allowed, and
        // the report's notifications value is that answer.
        auto report = os::print_desktop_check([allowed] { return allowed; });
        ASSERT_TRUE(report.ok());
        // to_sorted followed by compact gives one stable line, so the whole report can be compared
        // as text.
        EXPECT_EQ(pv::json::compact(pv::json::to_sorted(*report)), report_line(allowed));
    }
    // Without a check the report cannot confirm notifications.
    auto report = os::print_desktop_check(nullptr);
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(pv::json::compact(pv::json::to_sorted(*report)), report_line(false));
}

// Runs the built program with --check-desktop, no display, no Wayland display, no session bus and
// an engine path that does not exist, within a 20 s limit.
TEST(DesktopCheck, ProgramPrintsOneLineWithoutDisplayOrBus) {
    desktop_test::TempDir dir;
    auto out = desktop_test::run_desktop({"--check-desktop"},
                                         {{"DISPLAY", std::nullopt},
                                          {"WAYLAND_DISPLAY", std::nullopt},
                                          {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                          {"XDG_RUNTIME_DIR", dir.path.string()},
                                          {"PYRVANE_ENGINE", "/nonexistent"}},
                                         std::chrono::seconds(20));
    // It must exit 0, print only the report line with notifications false and a line feed, and
    // write nothing to stderr.
    EXPECT_EQ(out.status, 0u) << out.stderr;
    EXPECT_EQ(out.stdout, report_line(false) + "\n");
    EXPECT_EQ(out.stderr, "");
}

}  // namespace
