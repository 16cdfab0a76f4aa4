// Debug lines: their form, and that they are written only under PYRVANE_DEBUG.
#include "model/debug_log.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Each line reads "pyrvane ", then the seconds with two decimals padded to eight characters, then
// "s: ", the message and a newline. 123456.789 rounds to 123456.79, which is nine characters, so
// no padding is left.
TEST(DebugLog, Format) {
    struct Row {
        const char* name;
        double seconds;
        const char* message;
        const char* want;
    };
    static const Row rows[] = {
        {"debug-1.1", 0.0, "panel None -> Some(Inbox)", "pyrvane     0.00s: panel None -> Some(Inbox)\n"},
        {"debug-1.2", 12.5, "activate inbox", "pyrvane    12.50s: activate inbox\n"},
        {"debug-1.3", 123456.789, "x", "pyrvane 123456.79s: x\n"},
        {"debug-1.4", 1.0, "", "pyrvane     1.00s: \n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(model::format_debug_line(row.seconds, row.message), row.want);
    }
}

TEST(DebugLog, OnlyUnderPyrvaneDebug) {
    // The variable is saved here and put back at the end. EXPECT rather than ASSERT keeps the
    // restore reachable when a check fails.
    const char* old = std::getenv("PYRVANE_DEBUG");
    std::string saved = old ? old : "";

    unsetenv("PYRVANE_DEBUG");
    EXPECT_FALSE(model::debug_enabled());
    ::testing::internal::CaptureStderr();
    model::debug_line("hidden");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // Being set is what counts, so an empty value still turns lines on.
    setenv("PYRVANE_DEBUG", "", 1);  // set, even to nothing
    EXPECT_TRUE(model::debug_enabled());
    ::testing::internal::CaptureStderr();
    model::debug_line("shown");
    std::string line = ::testing::internal::GetCapturedStderr();
    // The seconds vary from run to run, so only the prefix and the ending are checked.
    EXPECT_TRUE(line.starts_with("pyrvane ")) << line;
    EXPECT_TRUE(line.ends_with("s: shown\n")) << line;

    if (old)
        setenv("PYRVANE_DEBUG", saved.c_str(), 1);
    else
        unsetenv("PYRVANE_DEBUG");
}

}  // namespace
