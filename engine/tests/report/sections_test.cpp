// The report's agent sections: the agent kinds, the tmux panes (from tmux's
// output, from a tmux that cannot run, and from a real tmux server on a
// private folder) and the hook-event lines.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "launch/installed.h"
#include "procs/tmux_panes.h"
#include "report/agents_text.h"
#include "report/hook_event_line.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Title line that sessions_section puts before its body. The RealTmux helper also searches a saved
// report for this text and for kEventsTitle, and takes the sessions body from between them.
const std::string kSessionsTitle = "\n== Pyrvane's sessions (tmux -L pyrvane) ==\n";
const std::string kEventsTitle = "\n== Agents' latest hook events ==\n";

// The expected text has a title and four labelled lines: installed kinds, signed-in kinds, kinds
// never set up, and the tmux path. An empty report with no tmux path leaves the three lists empty
// after their labels and prints "not found" for tmux.
TEST(ReportKinds, FourLines) {
    launch::InstalledReport r;
    r.kinds = {model::AgentKind::Claude, model::AgentKind::Codex};
    r.signed_in = {model::AgentKind::Codex};
    EXPECT_EQ(report::kinds_section(r, "/usr/bin/tmux"),
              "\n== Agents Pyrvane can start ==\nInstalled: claude, codex\nSigned in: codex\nNever set up: \n"
              "tmux: /usr/bin/tmux\n");
    EXPECT_EQ(
        report::kinds_section({}, std::nullopt),
        "\n== Agents Pyrvane can start ==\nInstalled: \nSigned in: \nNever set up: \ntmux: not found\n");
}

// One case of tmux's listing: its exit status, standard output and standard error, and the section
// body expected for them.
struct PanesRow {
    const char* name;
    std::uint32_t status;
    std::string out;
    std::string err;
    std::string want;  // the body after the title
};

// Each listing line is read as five tab-separated fields: session, creation time in seconds, pid,
// command and dead flag. With now = 10'000, 9955 gives "45 s ago", 9880 gives 120 s, shown as "2
// min", and 9000 gives 1000 s, shown as "16 min", so minutes are truncated. Lines with four or six
// fields are dropped. A last line without a line feed is still read. A leading "+" and a trailing
// CR are accepted. Blank output gives "none". A nonzero status gives "none (...)" with the trimmed
// stderr inside.
TEST(ReportSessions, Rows) {
    const std::uint64_t now = 10'000;
    static const PanesRow kRows[] = {
        {"one live pane", 0, "main\t9955\t42\tclaude\t0\n", "",
         "main: started 45 s ago, pid 42, running claude\n"},
        {"a dead pane", 0, "w\t9880\t7\tbash\t1\n", "", "w: started 2 min ago, pid 7, running bash, ended\n"},
        {"a carriage return before the line feed", 0, "w\t+9955\t7\tbash\t1\r\n", "",
         "w: started 45 s ago, pid 7, running bash, ended\n"},
        {"a creation time that is not a number", 0, "w\tabc\t7\tbash\t0\n", "",
         "w: started , pid 7, running bash\n"},
        {"a creation time past 64 bits", 0, "w\t18446744073709551616\t7\tsh\t0\n", "",
         "w: started , pid 7, running sh\n"},
        {"four and six fields are skipped", 0, "a\t1\t2\t3\nb\t1\t2\t3\t0\t9\nc\t9999\t3\tvim\t0", "",
         "c: started 1 s ago, pid 3, running vim\n"},
        {"every line skipped", 0, "a\t1\t2\t3\n", "", ""},
        {"two panes of one session", 0, "s\t9000\t1\ta\t0\ns\t9000\t2\tb\t0\n", "",
         "s: started 16 min ago, pid 1, running a\ns: started 16 min ago, pid 2, running b\n"},
        {"no output", 0, " \n", "", "none\n"},
        {"no server", 1, "", "  no server running on /tmp/tmux-1/pyrvane\n",
         "none (no server running on /tmp/tmux-1/pyrvane)\n"},
    };
    for (const PanesRow& row : kRows) {
        SCOPED_TRACE(row.name);
        // The Result is built directly from a HelperOutput, so these rows test the formatting
        // without running any tmux.
        const pv::Result<run::HelperOutput> listed = run::HelperOutput{row.status, row.out, row.err};
        EXPECT_EQ(report::sessions_section(listed, now), kSessionsTitle + row.want);
    }
}

// The program path cannot exist, so run_helper fails before tmux can answer. The section then
// reports the failure on one line, with the path it tried to start.
TEST(ReportSessions, TmuxThatCannotRun) {
    run::Command tmux;
    tmux.program = "/nonexistent/tmux";
    const auto listed = run::run_helper(report::list_panes_command(tmux), report::kTmuxLimit);
    const std::string text = report::sessions_section(listed, 0);
    EXPECT_TRUE(text.starts_with(kSessionsTitle + "couldn't ask tmux: starting /nonexistent/tmux: ")) << text;
    EXPECT_TRUE(text.ends_with("\n"));
    // The title brings two line feeds and the error line ends in the third, so the error text
    // itself must stay on one line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

// A real tmux server on the socket "pyrvane" in the test's own folder.
class RealTmux : public testing::Test {
protected:
    // The test skips when no tmux binary is found. TMUX_TMPDIR puts tmux's socket folder inside
    // this test's folder, which keeps the "pyrvane" server private to the test. TMUX is set to
    // empty for every tmux call.
    void SetUp() override {
        if (!fs::exists(procs::find_tmux())) GTEST_SKIP() << "no tmux";
        env = {"TMUX_TMPDIR=" + dir.path().string(), "TMUX="};
    }
    void TearDown() override {
        // env is filled only after the skip check passes, so the server is killed only when a tmux
        // exists, and any server the test started is stopped.
        if (!env.empty()) tmux({"-L", "pyrvane", "kill-server"});
    }
    // The tmux path goes in front of the arguments, and the command runs with empty standard input
    // and the test's environment.
    testing_support::Ran tmux(std::vector<std::string> args) {
        args.insert(args.begin(), procs::find_tmux());
        return testing_support::run_process(args, "", env);
    }
    // Runs the engine's "report --save-only" with HOME, USERPROFILE and LOCALAPPDATA pointed at a
    // fresh profile folder. It then opens the first file there whose name has the report prefix.
    // The result is the text between the sessions title and the events title. If either title is
    // missing, the whole report comes back. If no file exists, "no file" comes back, so the
    // caller's checks fail and show what was found.
    std::string sessions() {
        TempDir profile;
        std::vector<std::string> e = env;
        e.push_back("HOME=" + profile.path().string());
        e.push_back("USERPROFILE=" + profile.path().string());
        e.push_back("LOCALAPPDATA=" + (profile.path() / "local").string());
        const auto ran = testing_support::run_engine({"report", "--save-only"}, "", e);
        EXPECT_EQ(ran.status, 0) << ran.err;
        for (const auto& entry : fs::directory_iterator(profile.path())) {
            if (!entry.path().filename().string().starts_with("Vesmark Pyrvane report ")) continue;
            std::ifstream in(entry.path());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto from = text.find(kSessionsTitle);
            const auto to = text.find(kEventsTitle);
            if (from == std::string::npos || to == std::string::npos) return text;
            // The length runs from the end of the sessions title to the start of the events title.
            // kEventsTitle begins with a line feed, so the body keeps its own final line feed.
            return text.substr(from + kSessionsTitle.size(), to - from - kSessionsTitle.size());
        }
        return "no file";
    }
    TempDir dir;
    std::vector<std::string> env;
};

// No server was started, so tmux's complaint is wrapped the same way as the "no server" row in
// ReportSessions.Rows.
TEST_F(RealTmux, NoServer) {
    const std::string body = sessions();
    EXPECT_TRUE(body.starts_with("none (")) << body;
    EXPECT_TRUE(body.ends_with(")\n")) << body;
}

// alpha runs a long sleep, so its pane stays live. remain-on-exit is set globally before beta
// starts, so beta's pane stays listed after "true" exits and is marked dead instead of vanishing.
TEST_F(RealTmux, LiveAndDeadPanes) {
    ASSERT_EQ(tmux({"-L", "pyrvane", "new-session", "-d", "-s", "alpha", "sleep", "600"}).status, 0);
    ASSERT_EQ(tmux({"-L", "pyrvane", "set-option", "-g", "remain-on-exit", "on"}).status, 0);
    ASSERT_EQ(tmux({"-L", "pyrvane", "new-session", "-d", "-s", "beta", "true"}).status, 0);
    // Wait for beta's pane to be marked dead, 10 s at most.
    bool dead = false;
    // Up to 1000 polls, 10 ms apart, give the 10 s bound stated above.
    for (int i = 0; i < 1000 && !dead; ++i) {
        const auto r = tmux({"-L", "pyrvane", "list-panes", "-t", "beta", "-F", "#{pane_dead}"});
        dead = r.out == "1\n";
        if (!dead) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(dead);
    const std::string body = sessions();
    EXPECT_NE(body.find("alpha: started "), std::string::npos) << body;
    EXPECT_NE(body.find(", running sleep\n"), std::string::npos) << body;
    EXPECT_NE(body.find("beta: started "), std::string::npos) << body;
    EXPECT_NE(body.find(", ended\n"), std::string::npos) << body;
    // Exactly two line feeds means one line per pane and no "none" line.
    EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 2) << body;
}

// Creates any missing parent folders and writes the bytes in binary mode, so the file holds
// exactly the given bytes.
void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The JSON text with blanks after it up to `size` bytes.
std::string padded(std::string json, std::size_t size) {
    // Spaces after a JSON object are allowed whitespace, so only the file size changes, not what
    // the file means.
    json.resize(size, ' ');
    return json;
}

// want empty means hook_event_line must return no line for the file.
struct EventRow {
    const char* name;
    std::string bytes;
    std::optional<std::string> want;
};

// "at" is read in milliseconds and now in seconds, and the sub-second part is dropped. For
// example, 999955999 ms gives 999955 s, and 1'000'000 - 999955 = 45 s ago. "at" must be a
// non-negative whole number, and "state" must be text. A missing or non-text "source" shows as
// "?". A 65,536-byte file is read and one more byte is refused.
TEST(ReportHookEvents, Rows) {
    const std::uint64_t now = 1'000'000;
    static const EventRow kRows[] = {
        {"a usable file", R"({"at":999955000,"state":"working","source":"claude"})",
         "e.json: working from claude, 45 s ago"},
        {"no source", R"({"at":999955999,"state":"idle"})", "e.json: idle from ?, 45 s ago"},
        {"a source that is not text", R"({"at":999955000,"state":"idle","source":3})",
         "e.json: idle from ?, 45 s ago"},
        {"a negative at", R"({"at":-1,"state":"idle"})", std::nullopt},
        {"a fractional at", R"({"at":1.5,"state":"idle"})", std::nullopt},
        {"a text at", R"({"at":"5","state":"idle"})", std::nullopt},
        {"no state", R"({"at":5})", std::nullopt},
        {"a state that is not text", R"({"at":5,"state":1})", std::nullopt},
        {"not JSON", "{", std::nullopt},
        {"not an object", "[1]", std::nullopt},
        {"65,536 bytes", padded(R"({"at":999955000,"state":"idle"})", 65'536),
         "e.json: idle from ?, 45 s ago"},
        {"65,537 bytes", padded(R"({"at":999955000,"state":"idle"})", 65'537), std::nullopt},
    };
    for (const EventRow& row : kRows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write(dir.path() / "e.json", row.bytes);
        const auto got = report::hook_event_line(dir.path() / "e.json", now);
        // Presence must match before any text is compared. The line text is the pair's second
        // member.
        ASSERT_EQ(got.has_value(), row.want.has_value());
        if (got) {
            EXPECT_EQ(got->second, *row.want);
        }
    }
}

// A folder and a symlink both named *.json give no line, so the section lists only the regular
// file. Its "at" of 5000 ms is 5 s, and with now = 10 that gives "5 s ago".
TEST(ReportHookEvents, FoldersAndLinksAreSkipped) {
    TempDir dir;
    write(dir.path() / "real.json", R"({"at":5000,"state":"idle"})");
    fs::create_directories(dir.path() / "sub.json");
    fs::create_symlink(dir.path() / "real.json", dir.path() / "link.json");
    EXPECT_FALSE(report::hook_event_line(dir.path() / "sub.json", 10));
    EXPECT_FALSE(report::hook_event_line(dir.path() / "link.json", 10));
    EXPECT_EQ(report::hook_events_section(dir.path(), 10),
              kEventsTitle + "real.json: idle from ?, 5 s ago\n");
}

// File si has "at" 1000 + i seconds. With now = 1075, s30 is 45 s old and comes first, so the
// newest are listed first. Only 30 are kept, which drops s0, the oldest. The 32 line feeds are 2
// from the title plus 30 lines.
TEST(ReportHookEvents, NewestThirtyOfThirtyOne) {
    TempDir dir;
    for (int i = 0; i < 31; ++i)
        write(dir.path() / ("s" + std::to_string(i) + ".json"),
              R"({"at":)" + std::to_string(1'000'000 + i * 1000) + R"(,"state":"idle"})");
    const std::string text = report::hook_events_section(dir.path(), 1075);
    EXPECT_TRUE(text.starts_with(kEventsTitle + "s30.json: idle from ?, 45 s ago\n")) << text;
    EXPECT_EQ(text.find("s0.json"), std::string::npos);
    EXPECT_NE(text.find("s1.json"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 32);
}

// A folder that does not exist and an empty folder both give the "none" body.
TEST(ReportHookEvents, NoneWithoutItems) {
    TempDir dir;
    EXPECT_EQ(report::hook_events_section(dir.path() / "missing", 0), kEventsTitle + "none\n");
    EXPECT_EQ(report::hook_events_section(dir.path(), 0), kEventsTitle + "none\n");
}

}  // namespace
