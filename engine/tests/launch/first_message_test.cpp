// The first message: its composition from the launch's parts, and the
// readiness wait against real hosted sessions (a program that prints a
// banner and echoes typed lines, and one that exits at once).
#include "launch/first_message.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "common/whole_file.h"
#include "pty/client.h"
#include "pty/protocol.h"
#include "pty/start_session.h"
#include "support/pty_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every composed message ends with this paragraph. It names the folder, so it fits only these
// rows, which all use /w.
const std::string kTail =
    "\n\n(Started from Vesmark Pyrvane on Linux. You're in /w. When you mention a file or folder, give its "
    "full "
    "absolute path (like /home/name/Documents/file.pdf), not a relative one, so it can be opened directly. "
    "If the "
    "task is about something outside this folder, look for it across the computer (for example with find "
    "under the "
    "home folder). You don't run as administrator: when a step needs it (installing or removing a program, a "
    "system "
    "setting), run just that step with pkexec (Linux asks them to allow it), and tell them to look for that "
    "prompt. "
    "End with a short summary of what you did or found.)";

TEST(FirstMessage, Composition) {
    struct Row {
        const char* name;
        launch::FirstMessageParts parts;
        std::optional<std::string> want;  // without the closing paragraph
    };
    // Each row starts from a fresh set with only the folder filled in.
    auto parts = [] {
        launch::FirstMessageParts p;
        p.folder = "/w";
        return p;
    };
    std::vector<Row> rows;
    {
        auto p = parts();
        p.bus_name = "pyrvane-claude-1";
        p.card_tools = true;
        p.tool_guidance = "Use the driver.";
        p.toolkit = "- git";
        // With no prompt, screenshot, images or context, there is no message at all; a bus name,
        // tool guidance and a toolkit alone do not make one.
        rows.push_back({"first-1 nothing to say: no message even with tools", p, std::nullopt});
    }
    {
        auto p = parts();
        p.screenshot = "/s/shot.png";
        rows.push_back(
            {"first-2 screenshot only", p,
             "Take a look at the screenshot below, then wait for my instructions.\n\nFor context, a "
             "screenshot of my screen when I started this session: /s/shot.png"});
    }
    {
        // A blank prompt, context and toolkit trim to nothing and are dropped. A single image gets
        // the singular wording and a line of its own.
        auto p = parts();
        p.prompt = "  ";
        p.images = {"/s/a.png"};
        p.context = " \n ";
        p.toolkit = "\t";
        rows.push_back(
            {"first-3 one image, blank prompt, context and toolkit", p,
             "Take a look at the images below, then wait for my instructions.\n\nAn image I added (open "
             "it to see it): /s/a.png"});
    }
    {
        // Every part is trimmed, for example " fix it \n" becomes "fix it". The sections follow a
        // fixed order: prompt, context, image list, bus paragraph, tool guidance, tools paragraph,
        // then toolkit, each separated by a blank line.
        auto p = parts();
        p.prompt = " fix it \n";
        p.context = " from the inbox ";
        p.images = {"/s/b.png", "/s/a.png"};
        p.bus_name = "pyrvane-codex-5e0c19b2";
        p.tool_guidance = "Use the driver.";
        p.card_tools = true;
        p.toolkit = "\n- git 2.39\n";
        rows.push_back(
            {"first-4 every section in order", p,
             "fix it\n\nfrom the inbox\n\nImages I added (open them to see them):\n- /s/b.png\n- "
             "/s/a.png\n\nYou're "
             "connected to Vesmark Bus as \"pyrvane-codex-5e0c19b2\", together with the other agents Pyrvane "
             "started "
             "on this computer. Use its tools (list_peers, message_peer, check_inbox, and the task tools) to "
             "coordinate with them, and check your inbox when you finish a step.\n\nUse the driver.\n\nYou "
             "have "
             "Pyrvane's tools (pyrvane): when you need the person to decide something, use ask_person "
             "instead of "
             "asking in your reply; when a step needs them (signing in, a code, a payment, anything "
             "physical), use "
             "hand_off or need_sign_in; keep them posted with set_status and set_steps; and finish with "
             "show_result.\n\nWhat this computer already has (from Pyrvane's toolkit list; prefer these over "
             "installing new tools):\n- git 2.39"});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto got = launch::compose_first_message(row.parts);
        if (!row.want) {
            EXPECT_FALSE(got.has_value());
            continue;
        }
        // A row with a want expects that text followed by kTail.
        EXPECT_EQ(got, *row.want + kTail);
    }
}

TEST(FirstMessage, TypedKinds) {
    using K = model::AgentKind;
    // Each kind in the first list must report true and each in the second false.
    for (K k :
         {K::Cursor, K::Qwen, K::Goose, K::Aider, K::Amp, K::Copilot, K::Kimi, K::Droid, K::Crush, K::Auggie})
        EXPECT_TRUE(launch::first_message_typed(k)) << model::word(k);
    for (K k : {K::Claude, K::Codex, K::Opencode, K::Pi, K::Gemini, K::Grok, K::Muse, K::Vesmark})
        EXPECT_FALSE(launch::first_message_typed(k)) << model::word(k);
}

// Hosted sessions of a program copied under the name "qwen", so that the
// wait recognises it as that kind.
class Readiness : public ::testing::Test {
protected:
    fs::path as_qwen(const fs::path& program) {
        // Each call overwrites the one copy named qwen. Owner read, write and execute let it run.
        const fs::path copy = bin.path() / "qwen";
        fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms::owner_all);
        return copy;
    }
    pv::Result<model::Session> start(const std::string& name, const fs::path& program,
                                     std::vector<std::string> args = {}) {
        pty::host::StartOptions options;
        // Sessions are hosted by the engine binary at PV_ENGINE_BIN. Only sessions that started
        // are recorded, so the destructor ends only those.
        options.engine = []() -> pv::Result<fs::path> { return fs::path(PV_ENGINE_BIN); };
        auto s = pty::host::start_session(name, model::Spec{"/", program, std::move(args), {}}, options);
        if (s.ok()) sessions.push_back(*s);
        return s;
    }
    ~Readiness() override {
        // Each session is asked to stop, and then its whole process group is killed through the
        // negative pid, so that no child outlives the test. The stop reply is ignored.
        for (const auto& s : sessions) {
            (void)pty::request(s.name, pty::request_object(pty::Op::stop));
            ::kill(-static_cast<pid_t>(s.child_pid), SIGKILL);
        }
    }

    testing_support::PtyEnv env;
    testing_support::TempDir bin;
    std::vector<model::Session> sessions;
};

TEST_F(Readiness, TypesOnceTheScreenSettles) {
    ASSERT_TRUE(start("ready-1", as_qwen(PV_TTY_PROBE_BIN)).ok());
    const auto began = std::chrono::steady_clock::now();
    const pv::Status sent =
        launch::deliver_first_message(model::AgentKind::Qwen, "ready-1", "hello there\nagain");
    ASSERT_TRUE(sent.ok()) << sent.error().full_text();
    // The banner settles: typed after three unchanged looks, well before the 5 s fallback.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 4500ms);
    std::string screen;
    // The screen is polled up to 200 times, 20 ms apart. The probe's echo shows the two typed
    // lines joined by a space.
    for (int i = 0; i < 200 && screen.find("got:hello there again") == std::string::npos; ++i) {
        std::this_thread::sleep_for(20ms);
        auto now = pty::screen("ready-1");
        screen = now.ok() ? *now : "";
    }
    EXPECT_NE(screen.find("got:hello there again"), std::string::npos) << screen;
}

TEST_F(Readiness, AnAgentThatExitsFailsWithItsProgramName) {
    // A blank screen never settles, so the exit after 1 s comes first.
    ASSERT_TRUE(start("ready-2", as_qwen("/bin/sleep"), {"1"}).ok());
    const pv::Status sent = launch::deliver_first_message(model::AgentKind::Qwen, "ready-2", "hello");
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().full_text(), "qwen exited");
}

// An agent that took its message on its command line and refused it is
// gone within moments; one that keeps running counts as started.
TEST_F(Readiness, AnAgentGoneInItsFirstMomentsIsNoStart) {
    // early-1 prints one line and exits after 0.6 s, inside the 3 s window. The error then carries
    // the kind's program name and that line. early-2 is still running at 500 ms and counts as
    // started.
    ASSERT_TRUE(start("early-1", "/bin/sh", {"-c", "echo 'refused: bad flag'; sleep 0.6"}).ok());
    ASSERT_TRUE(start("early-2", PV_TTY_PROBE_BIN).ok());
    const pv::Status gone = launch::confirm_started(model::AgentKind::Claude, "early-1", 3s);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().full_text(), "claude exited: refused: bad flag");
    EXPECT_TRUE(launch::confirm_started(model::AgentKind::Claude, "early-2", 500ms).ok());
}

TEST_F(Readiness, AnAgentThatNeverAppearsTimesOut) {
    // The probe runs under its own name, so no qwen is ever found.
    ASSERT_TRUE(start("ready-3", PV_TTY_PROBE_BIN).ok());
    // The limit is shortened to one second so the test ends quickly; the error text checked below
    // is the expected one even so.
    launch::ReadinessTiming quick;
    quick.limit = 1s;
    const pv::Status sent =
        launch::deliver_first_message(model::AgentKind::Cursor, "ready-3", "hello", quick);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().full_text(),
              "cursor-agent didn't finish starting within 30 s; type your message in its window");
}

}  // namespace
