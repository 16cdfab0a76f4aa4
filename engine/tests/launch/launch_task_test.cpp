// The task launcher's steps over stand-in services: every refusal with its
// exact sentence, what a failure leaves of the registered launch, the session
// names, the warning and the terminal of a background launch.
#include "launch/launch_task.h"

#include <gtest/gtest.h>

#include <fstream>

#include "bus/bus_program.h"
#include "launch/launch_services.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using model::AgentKind;
using namespace std::chrono_literals;

// This is the id admit_launch registers. A registered Claude launch names its session "claude-"
// followed by this id.
constexpr const char* kLaunchId = "00000000-0000-4000-8000-00000000000b";

// Stand-in services that record what the launch asked of them.
struct Fakes {
    // Creates shot.png inside the screenshots folder and outside.png beside it, so the image
    // checks can tell a file inside from one outside. The task folder's spaces and punctuation
    // exercise session-name cleaning.
    Fakes() {
        fs::create_directories(tmp.path() / "support" / "screenshots");
        fs::create_directories(folder());
        std::ofstream(tmp.path() / "support" / "screenshots" / "shot.png") << "png";
        std::ofstream(tmp.path() / "outside.png") << "png";

        // Records each title and runs the on_admit hook, which rows use to pause mid-launch. Only
        // Claude, Codex and Vesmark are registered; every other kind, or any kind when admit is
        // false, gets nullopt and launches unregistered.
        s.admit_launch = [this](AgentKind kind, const fs::path&, std::string_view title,
                                const std::optional<std::string>&) -> std::optional<cards::McpCommand> {
            titles.emplace_back(title);
            if (on_admit) on_admit();
            if (!admit ||
                (kind != AgentKind::Claude && kind != AgentKind::Codex && kind != AgentKind::Vesmark))
                return std::nullopt;
            return cards::McpCommand{kLaunchId, "/engine", {"cards-mcp", kLaunchId}};
        };
        s.cards_running = [] { return true; };
        s.set_launch_session = [this](std::string_view, const std::optional<std::string>& session) {
            stored_session = session;
            return pv::ok();
        };
        s.delete_launch = [this](std::string_view id) { deleted.emplace_back(id); };
        s.end_launch = [this](std::string_view id) { ended.emplace_back(id); };
        // Records a status only for a registered launch. It writes either "Start unconfirmed: "
        // with the error text or "session " with the session name, so a test checks one string.
        s.set_launch_status = [this](const std::optional<cards::McpCommand>& a,
                                     const std::optional<std::string>& session, const pv::Error* error) {
            if (!a) return;
            status = error ? "Start unconfirmed: " + error->full_text() : "session " + session.value_or("?");
        };
        s.ensure_daemon = [this]() -> pv::Status {
            if (daemon_error) return pv::Error(*daemon_error);
            return pv::ok();
        };
        s.new_agent_name = [](AgentKind) { return std::string("pyrvane-x-12345678"); };
        // Echoes the request back with fixed extra args, which later appear in the command's
        // settings. With mcp_error set it fails on every call, which is how the retry without the
        // bus is counted.
        s.write_agent_mcp_settings = [this](const bus::McpRequest& r) -> pv::Result<bus::McpSetup> {
            mcp_calls.push_back(r);
            if (mcp_error) return pv::Error(*mcp_error);
            bus::McpSetup out;
            out.agent = r.agent;
            out.name = r.name;
            out.bus = r.bus;
            out.tasks = r.tasks.has_value();
            out.args = {"--mcp-config", "/x.json"};
            return out;
        };
        s.write_agents_file = [](const std::string&) {};
        s.installed_kinds = [this] { return installed; };
        s.spawn_prewarm_once = [] {};
        // Fails with harness_error unless harness_program is set, so a Vesmark launch is refused
        // by default (launch-1.5).
        s.install_harness =
            [this](std::chrono::steady_clock::time_point) -> pv::Result<harness::HarnessProgram> {
            if (harness_program) return *harness_program;
            return pv::Error(harness_error);
        };
        s.harness_account_env = [this] { return harness_env; };
        s.installed_report_kinds = [this] { return installed; };
        s.gate = &gate;
        s.driver_command = [] { return std::nullopt; };
        s.tool_guidance = [](bool) { return std::nullopt; };
        s.screenshots_dir = [this] { return tmp.path() / "support" / "screenshots"; };
        s.mark_folder_trusted = [this](const std::string& f) { trusted.push_back(f); };
        // Rejects empty ids and ids beginning with a hyphen, which backs launch-3.3.
        s.valid_model_id = [](std::string_view id) { return !id.empty() && id[0] != '-'; };
        // Keeps the request before any failure, so tests can read the message, model, paths and
        // settings the launch built.
        s.agent_command = [this](const launch::CommandRequest& r) -> pv::Result<launch::AgentCommand> {
            command = r;
            if (command_error) return pv::Error(*command_error);
            return launch::AgentCommand{"/bin/agent", {"arg"}};
        };
        s.engine_path_env = [] { return std::optional<std::string>("/usr/bin"); };
        // Records the name and spec before failing, so tests can inspect them even when the start
        // fails.
        s.start_session = [this](std::string_view name,
                                 const model::Spec& spec) -> pv::Result<model::Session> {
            started.emplace_back(name);
            this->spec = spec;
            if (start_error) return pv::Error(*start_error);
            return model::Session{std::string(name), 1, 1, 2, 2};
        };
        s.open_in_terminal = [this](std::string_view name) {
            terminals.emplace_back(name);
            return pv::ok();
        };
        s.deliver_first_message = [this](AgentKind, const std::string&,
                                         const std::string& message) -> pv::Status {
            delivered.push_back(message);
            if (deliver_error) return pv::Error(*deliver_error);
            return pv::ok();
        };
        s.confirm_started = [this](AgentKind, const std::string&) -> pv::Status {
            ++confirmed;
            if (confirm_error) return pv::Error(*confirm_error);
            return pv::ok();
        };
        s.now = [] { return std::chrono::steady_clock::now(); };
        // A fixed clock value. Its last five digits, 45123, end every unregistered session name,
        // as in "opencode-My-App---v2--45123".
        s.unix_millis = [] { return std::uint64_t{1767323045123}; };
    }

    // In session names each character that is not a letter or digit becomes a hyphen: "My App!
    // (v2)" becomes "My-App---v2-", and adding "-45123" gives "My-App---v2--45123".
    fs::path folder() const { return tmp.path() / "My App! (v2)"; }

    // A background task with a prompt and a deadline 45 seconds ahead. Rows change one field to
    // reach one refusal.
    launch::LaunchTask task(AgentKind kind) const {
        launch::LaunchTask t;
        t.kind = kind;
        t.folder = folder().string();
        t.prompt = "fix the tests";
        t.background = true;
        t.deadline = std::chrono::steady_clock::now() + 45s;
        return t;
    }

    testing_support::TempDir tmp;
    computer::AppAccessGate gate;
    launch::LaunchServices s;

    // What the stand-ins answer.
    std::vector<AgentKind> installed{AgentKind::Claude, AgentKind::Codex,  AgentKind::Opencode,
                                     AgentKind::Qwen,   AgentKind::Gemini, AgentKind::Amp};
    bool admit = true;
    std::function<void()> on_admit;
    std::optional<std::string> daemon_error, mcp_error, command_error, start_error, deliver_error,
        confirm_error;
    int confirmed = 0;  // first moments watched
    std::string harness_error =
        "Vesmark Harness is still downloading (only the first time). Try again in a minute.";
    std::optional<harness::HarnessProgram> harness_program;  // installed: the harness it gives
    launch::EnvPairs harness_env;

    // What the launch did.
    std::vector<std::string> titles, deleted, ended, started, terminals, delivered, trusted;
    std::vector<bus::McpRequest> mcp_calls;
    std::optional<std::string> stored_session, status;
    launch::CommandRequest command;
    model::Spec spec;
};

// Maps success to "(started <session>)", so a success and a refusal compare as one string.
std::string failure(const pv::Result<launch::LaunchOutcome>& r) {
    return r.ok() ? "(started " + r->session + ")" : r.error().full_text();
}

TEST(LaunchTask, EveryRefusalWithItsSentence) {
    struct Row {
        const char* name;
        std::function<launch::LaunchTask(Fakes&)> setup;
        std::string want;  // "{folder}" stands for the task folder
        // Refusals up to group 4 come before start_session. The group 5 rows set this false
        // because the session did start.
        bool nothing_started = true;
    };
    // Groups by stage: 1 covers checks before anything is registered. 2 requires images to resolve
    // inside the screenshots folder, after following ".." and links, and to be existing files. 3
    // checks the options, 4 covers registration and tool attachment, and 5 covers failures after
    // the session started.
    static const Row rows[] = {
        {"launch-1.1 deadline passed",
         [](Fakes& f) {
             auto t = f.task(AgentKind::Claude);
             t.deadline = std::chrono::steady_clock::now() - 1ms;
             return t;
         },
         "Preparing the session took too long. No session was started; try again."},
        {"launch-1.2 app access paused",
         [](Fakes& f) {
             f.gate.pause_and_drain();
             return f.task(AgentKind::Claude);
         },
         "App access is paused. Continue before starting another agent."},
        {"launch-1.3 not a folder",
         [](Fakes& f) {
             auto t = f.task(AgentKind::Claude);
             t.folder += "/missing";
             return t;
         },
         "{folder}/missing is not a folder"},
        {"launch-1.4 not installed",
         [](Fakes& f) {
             f.installed = {AgentKind::Claude};
             return f.task(AgentKind::Qwen);
         },
         "Qwen Code isn't installed on this computer. Install it, or pick another agent."},
        {"launch-1.5 harness still downloading", [](Fakes& f) { return f.task(AgentKind::Vesmark); },
         "Vesmark Harness is still downloading (only the first time). Try again in a minute."},
        {"launch-2.1 image outside the screenshots folder through ..",
         [](Fakes& f) {
             auto t = f.task(AgentKind::Claude);
             t.options.images = {f.tmp.path() / "support" / "screenshots" / ".." / ".." / "outside.png"};
             return t;
         },
         "an image for this task wasn't saved; try again"},
        {"launch-2.2 screenshot through a link out of the folder",
         [](Fakes& f) {
             fs::create_symlink(f.tmp.path() / "outside.png",
                                f.tmp.path() / "support" / "screenshots" / "link.png");
             auto t = f.task(AgentKind::Claude);
             t.options.screenshot = f.tmp.path() / "support" / "screenshots" / "link.png";
             return t;
         },
         "an image for this task wasn't saved; try again"},
        {"launch-2.3 deleted screenshot",
         [](Fakes& f) {
             auto t = f.task(AgentKind::Claude);
             t.options.screenshot = f.tmp.path() / "support" / "screenshots" / "gone.png";
             return t;
         },
         "an image for this task wasn't saved; try again"},
        {"launch-2.4 the screenshots folder itself",
         [](Fakes& f) {
             auto t = f.task(AgentKind::Claude);
             t.options.images = {f.tmp.path() / "support" / "screenshots"};
             return t;
         },
         "an image for this task wasn't saved; try again"},
        {"launch-3.1 routine of a kind without headless runs",
         [](Fakes& f) {
             auto t = f.task(AgentKind::Gemini);
             t.options.headless = true;
             return t;
         },
         "This harness cannot run a local routine"},
        {"launch-3.2 model for amp",
         [](Fakes& f) {
             auto t = f.task(AgentKind::Amp);
             // Amp refuses any model, even after trimming the spaces.
             t.model = " gpt-5 ";
             return t;
         },
         "Pyrvane doesn't know how to choose a model for amp; leave the model on Default"},
        {"launch-3.3 model id beginning with a hyphen",
         [](Fakes& f) {
             auto t = f.task(AgentKind::Codex);
             // The model is trimmed before the check: "\t-rm -rf " becomes "-rm -rf", which is
             // quoted in the sentence.
             t.model = "\t-rm -rf ";
             return t;
         },
         "\"-rm -rf\" doesn't look like a model id"},
        {"launch-4.1 cards registration failed",
         [](Fakes& f) {
             f.admit = false;
             return f.task(AgentKind::Claude);
         },
         "Task cards could not be registered. Restart Pyrvane before starting another task."},
        {"launch-4.2 card tools not attached",
         [](Fakes& f) {
             f.mcp_error = "Vesmark Bus isn't downloaded yet";
             return f.task(AgentKind::Codex);
         },
         "The card tools could not be attached; the agent was not started."},
        {"launch-4.3 cancelled by a pause after step 2",
         [](Fakes& f) {
             // Pauses the gate while admission is running, after the launch is registered, so the
             // later steps see the change of control.
             f.on_admit = [&f] { f.gate.pause_and_drain(); };
             return f.task(AgentKind::Claude);
         },
         "The start was cancelled by a control change; it was not queued for Continue."},
        {"launch-4.4 cancelled by a pause and continue after step 2",
         [](Fakes& f) {
             // Resuming at once still cancels the start; the launch is not held for Continue.
             f.on_admit = [&f] {
                 f.gate.pause_and_drain();
                 (void)f.gate.finish_resume(f.gate.begin_resume());
             };
             return f.task(AgentKind::Claude);
         },
         "The start was cancelled by a control change; it was not queued for Continue."},
        {"launch-5.1 first message not sent",
         [](Fakes& f) {
             f.deliver_error = "qwen exited";
             return f.task(AgentKind::Qwen);
         },
         "the session started, but its first message wasn't sent: qwen exited", false},
        {"launch-5.2 agent gone at once with its message on the command line",
         [](Fakes& f) {
             f.confirm_error = "claude exited";
             return f.task(AgentKind::Claude);
         },
         "the session started, but its first message wasn't sent: claude exited", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fakes f;
        const launch::LaunchTask t = row.setup(f);
        const auto r = launch::launch_task(t, f.s);
        std::string want = row.want;
        // Replaces the eight characters of "{folder}" with the real task folder path.
        if (auto at = want.find("{folder}"); at != std::string::npos)
            want.replace(at, 8, f.folder().string());
        EXPECT_EQ(failure(r), want);
        EXPECT_EQ(f.started.empty(), row.nothing_started);
        // No refusal, even one after the start, opens a terminal.
        EXPECT_TRUE(f.terminals.empty());
    }
}

// Calling off a registered launch before its start deletes it instead of ending it. That happens
// when the card tools can't be attached, after a second attempt without the bus, and when a pause
// comes during admission, where no status is recorded.
TEST(LaunchTask, ARegisteredLaunchThatIsCalledOffIsDeleted) {
    {
        Fakes f;
        f.mcp_error = "Vesmark Bus isn't downloaded yet";
        (void)launch::launch_task(f.task(AgentKind::Claude), f.s);
        EXPECT_EQ(f.deleted, std::vector<std::string>{kLaunchId});
        EXPECT_EQ(f.mcp_calls.size(), 2u);  // once more without the bus
    }
    {
        Fakes f;
        f.on_admit = [&f] { f.gate.pause_and_drain(); };
        (void)launch::launch_task(f.task(AgentKind::Codex), f.s);
        EXPECT_EQ(f.deleted, std::vector<std::string>{kLaunchId});
        EXPECT_FALSE(f.status.has_value());
    }
}

// A start that fails once the launch was registered records the failure and,
// with no session running, ends the launch, so that it never stays open.
TEST(LaunchTask, AFailedStartAfterRegistrationEndsTheLaunch) {
    struct Row {
        const char* name;
        std::function<void(Fakes&)> setup;
        std::string want;
        bool ended;
    };
    static const Row rows[] = {
        {"mend-1 command line",
         [](Fakes& f) { f.command_error = "Pyrvane can't find Claude Code on this computer."; },
         "Pyrvane can't find Claude Code on this computer.", true},
        {"mend-2 session start", [](Fakes& f) { f.start_error = "the session didn't start"; },
         "the session didn't start", true},
        {"mend-3 session runs, terminal failed",
         [](Fakes& f) {
             f.s.open_in_terminal = [](std::string_view) -> pv::Status {
                 return pv::Error("opening a terminal window");
             };
         },
         "opening a terminal window", false},
    };
    // The terminal row fails only after the session runs, so its launch is not ended; a running
    // session ends it later.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fakes f;
        row.setup(f);
        auto t = f.task(AgentKind::Claude);
        // A foreground launch calls open_in_terminal, which mend-3 needs in order to fail there.
        t.background = false;
        const auto r = launch::launch_task(t, f.s);
        EXPECT_EQ(failure(r), row.want);
        EXPECT_EQ(f.status, "Start unconfirmed: " + row.want);
        EXPECT_EQ(f.ended, row.ended ? std::vector<std::string>{kLaunchId} : std::vector<std::string>{});
        EXPECT_TRUE(f.deleted.empty());
    }
}

// Whether a start happened is decided by what was seen, not by how soon the
// agent ended: a host gone before its Session was seen is no start, unless the
// agent reached its task tools with the launch's key first. That one ran, and
// its launch keeps its session so that its cards settle it.
TEST(LaunchTask, AnAgentThatReachedItsToolsStartedHoweverSoonItEnded) {
    struct Row {
        const char* name;
        bool background;
        bool reached_tools;
        std::string want;  // the launch's result: "(started ...)" or its failure
    };
    // The name a registered Claude launch gets: "claude-" followed by the launch id.
    const std::string session = std::string("claude-") + kLaunchId;
    const Row rows[] = {
        {"routine run that reported and ended", true, true, "(started " + session + ")"},
        {"terminal launch that reported and ended", false, true, "(started " + session + ")"},
        {"program gone at once", true, false, "the session didn't start"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fakes f;
        f.start_error = "the session didn't start";
        std::vector<std::string> asked;
        // Asked once, with the launch id, after start_session fails. Its answer decides between
        // success and failure.
        f.s.launch_reached_tools = [&](std::string_view id) {
            asked.emplace_back(id);
            return row.reached_tools;
        };
        auto t = f.task(AgentKind::Claude);
        t.background = row.background;
        const auto r = launch::launch_task(t, f.s);
        EXPECT_EQ(failure(r), row.want);
        EXPECT_EQ(asked, std::vector<std::string>{kLaunchId});
        if (row.reached_tools) {
            EXPECT_EQ(f.status, "session " + session);
            EXPECT_TRUE(f.ended.empty());      // the sweep ends it from its session's end
            EXPECT_TRUE(f.terminals.empty());  // nothing left to show
            EXPECT_EQ(f.confirmed, 0);
        } else {
            EXPECT_EQ(f.status, "Start unconfirmed: the session didn't start");
            EXPECT_EQ(f.ended, std::vector<std::string>{kLaunchId});
        }
    }
}

// Only an agent that took its message on its command line and has someone
// at its terminal is watched for its first moments: a headless run may end
// quickly by design, and a typed message has its own wait.
TEST(LaunchTask, FirstMomentsAreWatchedOnlyForCommandLineMessages) {
    struct Row {
        const char* name;
        AgentKind kind;
        bool headless;
        int watched;
    };
    // A Claude routine runs headless, and Qwen takes its message by typing, so only the first row
    // is watched.
    static const Row rows[] = {
        {"claude", AgentKind::Claude, false, 1},
        {"claude routine", AgentKind::Claude, true, 0},
        {"qwen typed", AgentKind::Qwen, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fakes f;
        auto t = f.task(row.kind);
        t.options.headless = row.headless;
        const auto r = launch::launch_task(t, f.s);
        ASSERT_TRUE(r.ok()) << r.error().full_text();
        EXPECT_EQ(f.confirmed, row.watched);
    }
}

// A registered background Claude launch. Its title is the prompt, its folder is marked trusted,
// and the settings request carries the card tools with the launch id.
TEST(LaunchTask, RegisteredLaunchNamesItsSessionByTheLaunchId) {
    Fakes f;
    auto t = f.task(AgentKind::Claude);
    t.options.screenshot = f.tmp.path() / "support" / "screenshots" / "shot.png";
    const auto r = launch::launch_task(t, f.s);
    ASSERT_TRUE(r.ok()) << r.error().full_text();
    EXPECT_EQ(r->session, std::string("claude-") + kLaunchId);
    EXPECT_EQ(r->launch_id, kLaunchId);
    EXPECT_FALSE(r->warning.has_value());
    EXPECT_EQ(f.stored_session, r->session);
    EXPECT_EQ(f.status, "session " + r->session);
    EXPECT_EQ(f.titles, std::vector<std::string>{"fix the tests"});
    EXPECT_EQ(f.trusted, std::vector<std::string>{f.folder().string()});
    ASSERT_EQ(f.mcp_calls.size(), 1u);
    EXPECT_EQ(f.mcp_calls[0].name, "Claude Code \u00b7 My App! (v2)");
    ASSERT_TRUE(f.mcp_calls[0].tasks.has_value());
    EXPECT_EQ(f.mcp_calls[0].tasks->args, (std::vector<std::string>{"cards-mcp", kLaunchId}));
    // The message went onto the command line, with the task tools and the screenshot.
    ASSERT_TRUE(f.command.message.has_value());
    // rfind at position 0 tests only for a prefix. The prompt comes first, then the screenshot
    // context, and paths holds that one screenshot.
    EXPECT_EQ(f.command.message->rfind("fix the tests\n\nFor context, a screenshot", 0), 0u);
    EXPECT_NE(f.command.message->find("You have Pyrvane's tools (pyrvane)"), std::string::npos);
    EXPECT_EQ(f.command.paths.size(), 1u);
    ASSERT_TRUE(f.command.settings.has_value());
    EXPECT_EQ(f.command.settings->extra_args, (std::vector<std::string>{"--mcp-config", "/x.json"}));
    EXPECT_TRUE(f.delivered.empty());
    EXPECT_TRUE(f.terminals.empty());  // a background launch opens no terminal
    EXPECT_EQ(f.spec.cwd, f.folder());
}

// Without the daemon, the bus error becomes a warning instead of a refusal. A blank prompt makes
// the title from the kind and folder, and OpenCode is not registered, so its session is named by
// the folder and the clock and no status is recorded.
TEST(LaunchTask, UnregisteredLaunchNamesItsSessionByTheFolderAndTheClock) {
    Fakes f;
    f.daemon_error = std::string(bus::kNoBusText);
    auto t = f.task(AgentKind::Opencode);
    t.background = false;
    t.prompt = "  ";
    t.options.bus = true;
    t.options.ask_first = true;
    const auto r = launch::launch_task(t, f.s);
    ASSERT_TRUE(r.ok()) << r.error().full_text();
    EXPECT_EQ(r->session, "opencode-My-App---v2--45123");
    EXPECT_FALSE(r->launch_id.has_value());
    EXPECT_EQ(r->warning, *f.daemon_error);
    EXPECT_EQ(f.titles, std::vector<std::string>{"OpenCode in My App! (v2)"});
    EXPECT_TRUE(f.mcp_calls.empty());             // no bus, no card tools, no driver: no settings
    EXPECT_FALSE(f.command.message.has_value());  // a blank prompt is no message
    // A foreground launch opens its terminal by the session name.
    EXPECT_EQ(f.terminals, std::vector<std::string>{r->session});
    EXPECT_FALSE(f.status.has_value());
    EXPECT_TRUE(f.trusted.empty());
}

// Qwen gets its message typed once the session runs, the same text built for the command. The
// model is passed through, and Qwen's unregistered session name is made from the folder and the
// clock.
TEST(LaunchTask, TypedKindsGetTheirMessageAfterTheStart) {
    Fakes f;
    auto t = f.task(AgentKind::Qwen);
    t.model = "qwen3-coder";
    const auto r = launch::launch_task(t, f.s);
    ASSERT_TRUE(r.ok()) << r.error().full_text();
    ASSERT_EQ(f.delivered.size(), 1u);
    EXPECT_EQ(f.delivered[0], *f.command.message);
    EXPECT_EQ(f.command.model, "qwen3-coder");
    EXPECT_EQ(r->session, "qwen-My-App---v2--45123");
}

// A Goose spec carries exactly one variable, GOOSE_MODE=auto.
TEST(LaunchTask, GooseRunsUnattendedThroughItsEnvironment) {
    Fakes f;
    f.installed.push_back(AgentKind::Goose);
    const auto r = launch::launch_task(f.task(AgentKind::Goose), f.s);
    ASSERT_TRUE(r.ok()) << r.error().full_text();
    ASSERT_EQ(f.spec.env.size(), 1u);
    EXPECT_EQ(f.spec.env[0].name, "GOOSE_MODE");
    EXPECT_EQ(f.spec.env[0].value, "auto");
}

// An installed harness runs its own program. The folder of its node is put first on PATH, ahead of
// the engine's "/usr/bin", and the account variables follow PATH in the spec.
TEST(LaunchTask, AnInstalledHarnessRunsDirectlyWithItsNodeFirstOnPath) {
    Fakes f;
    const fs::path node = f.tmp.path() / "runtime" / "node-v24.21.0-linux-x64";
    fs::create_directories(node / "bin");
    std::ofstream(node / "bin" / "node") << "#!/bin/sh\n";
    const fs::path folder = f.tmp.path() / "harness" / "0.87.1-vesmark.5";
    f.harness_program =
        harness::HarnessProgram{folder / "node_modules/.bin/vesmark", node, "0.87.1-vesmark.5", folder};
    f.harness_env = {{"VESMARK_SUPABASE_ACCESS_TOKEN", "tok"}};
    const auto r = launch::launch_task(f.task(AgentKind::Vesmark), f.s);
    ASSERT_TRUE(r.ok()) << r.error().full_text();
    EXPECT_EQ(f.command.program, folder / "node_modules/.bin/vesmark");
    EXPECT_EQ(f.command.node_folder, node / "bin");
    ASSERT_EQ(f.spec.env.size(), 2u);
    EXPECT_EQ(f.spec.env[0].name, "PATH");
    EXPECT_EQ(f.spec.env[0].value, (node / "bin").string() + ":/usr/bin");
    EXPECT_EQ(f.spec.env[1].name, "VESMARK_SUPABASE_ACCESS_TOKEN");
    EXPECT_EQ(f.spec.env[1].value, "tok");
}

}  // namespace
