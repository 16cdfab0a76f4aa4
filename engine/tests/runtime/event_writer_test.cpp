// Event lines and log lines.
#include "runtime/event_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "version.h"

namespace {

// One case gives a timespec's seconds and nanoseconds and the expected text, where empty means no
// text.
struct TimeRow {
    const char* name;
    std::time_t sec;
    long nsec;
    const char* want;
};

// Trailing zeros are trimmed from the fraction: 500000000 ns gives ".5" and 1000 ns gives
// ".000001". The last second of year 9999 still formats, and one second later gives empty text.
const TimeRow kTimes[] = {
    {"log-time-1", 0, 0, "1970-01-01T00:00:00Z"},  // no fraction when the sub-second part is zero
    {"log-time-2", 1767323045, 500000000, "2026-01-02T03:04:05.5Z"},
    {"log-time-3", 1767323045, 123456789, "2026-01-02T03:04:05.123456789Z"},
    {"log-time-4", 1767323045, 1000, "2026-01-02T03:04:05.000001Z"},
    {"log-time-5", 253402300799, 999999999, "9999-12-31T23:59:59.999999999Z"},
    {"log-time-6", 253402300800, 0, ""},  // a year past 9999 has no text
};

TEST(LogLine, TimeText) {
    for (const auto& row : kTimes) {
        SCOPED_TRACE(row.name);
        std::timespec ts{row.sec, row.nsec};
        EXPECT_EQ(runtime::log_time_text(ts), row.want);
    }
}

// Captures what a call writes to a descriptor (1 or 2).
template <class F>
std::string capture_fd(int fd, F&& f) {
    // Flushing stdio first keeps earlier buffered output out of the capture; flushing after f()
    // makes its buffered output reach the file before the descriptor is restored.
    std::fflush(nullptr);
    char path[] = "/tmp/pv-capture-XXXXXX";
    int tmp = mkstemp(path);
    // The saved duplicate is used to put the original descriptor back after the call.
    int saved = dup(fd);
    dup2(tmp, fd);
    f();
    std::fflush(nullptr);
    dup2(saved, fd);
    close(saved);
    std::string text;
    // Writes left the shared offset at the end of the file, so it is rewound before reading.
    lseek(tmp, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(tmp, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(tmp);
    // Unlinking removes the temporary file after it has been read.
    unlink(path);
    return text;
}

TEST(EventWriter, HelloLineHasSortedKeysAndOneLineFeed) {
    runtime::EngineEvent hello;
    hello["type"] = "hello";
    hello["version"] = std::string(kEngineVersion);
    hello["protocol"] = kProtocolVersion;
    auto text = capture_fd(1, [&] { runtime::write_event(hello); });
    // Keys come out sorted (protocol, type, version), followed by exactly one line feed.
    EXPECT_EQ(text, R"({"protocol":3,"type":"hello","version":"0.6.16"})"
                    "\n");
}

TEST(EventWriter, TextsWithLineBreaksStayOnOneLine) {
    runtime::EngineEvent ev;
    ev["type"] = "x";
    ev["b"] = "one\ntwo\r\t\x01\"\\";
    ev["a"] = {{"z", 1}, {"m", nullptr}};
    ev["c"] = std::string("bad \xff byte");
    auto text = capture_fd(1, [&] { runtime::write_event(ev); });
    EXPECT_EQ(text,
              "{\"a\":{\"m\":null,\"z\":1},\"b\":\"one\\ntwo\\r\\t\\u0001\\\"\\\\\",\"c\":\"bad \xef\xbf\xbd "
              "byte\","
              "\"type\":\"x\"}\n");
}

TEST(EventWriter, ClosedOutputIsNotAnError) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    // With SIGPIPE ignored, writing to a pipe with no reader fails with an error instead of ending
    // the process, so the test passes if write_event returns.
    std::signal(SIGPIPE, SIG_IGN);
    std::fflush(stdout);
    int saved = dup(1);
    dup2(fds[1], 1);
    runtime::EngineEvent ev;
    ev["type"] = "x";
    runtime::write_event(ev);  // must return quietly
    dup2(saved, 1);
    close(saved);
    close(fds[1]);
    SUCCEED();
}

TEST(LogLine, FormatsTimeBlankMessage) {
    auto text = capture_fd(2, [] { runtime::log_line("engine {} started (pid {})", kEngineVersion, 42); });
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // A log line is the time text, one blank, then the message; the first blank splits them.
    auto blank = text.find(' ');
    ASSERT_NE(blank, std::string::npos);
    EXPECT_EQ(text.substr(blank + 1), "engine 0.6.16 started (pid 42)\n");
    // The character before the blank is the 'Z' that ends the UTC time.
    EXPECT_EQ(text[blank - 1], 'Z');
    // Position 4 is the '-' after the four-digit year.
    EXPECT_EQ(text[4], '-');
}

}  // namespace
