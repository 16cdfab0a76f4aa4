// The account, update and maintenance actions on an App with a scripted
// engine and fake backends: the sign-out's order, the update button's three
// branches and its one install at a time, the toolkit results, the
// notification settings, Send Logs and its diagnostics text byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "app/app.h"
#include "app/diagnostics.h"
#include "app_support.h"
#include "common/json/reader.h"
#include "fake_backends.h"

namespace {

using app::Action;
using app_test::Harness;
using app_test::hello;
using pv::json::Value;
using namespace std::chrono_literals;

// The handle is set to the id, so every agent in these tests is named by its id.
model::Agent agent(std::string id, std::string kind) {
    model::Agent a;
    a.id = std::move(id);
    a.kind = std::move(kind);
    a.handle = a.id;
    return a;
}

// A parse failure records a non-fatal test failure and returns a default Value, so the test can
// carry on.
Value json(std::string_view text) {
    auto parsed = pv::json::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? std::move(*parsed) : Value();
}

struct Fixture {
    Harness h;
    std::shared_ptr<app_test::FakeBackends> fake = std::make_shared<app_test::FakeBackends>();
    std::unique_ptr<app::App> a;

    // The backends must be set before make so the App uses the fake; after the hello the recorded
    // engine lines are cleared, so each test sees only what its action sent.
    Fixture() {
        h.backends = fake;
        a = h.make();
        a->model.prefs.computer_use = false;
        a->handle_engine_event(hello());
        h.engine->lines.clear();
    }
    std::string toast() const { return a->model.toast ? a->model.toast->text : std::string("<none>"); }
    // Background results reach the model only through update(), so this polls update() every
    // millisecond for up to ten seconds.
    bool wait_for(const std::function<bool()>& done) {
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            a->update();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // The backends record calls from worker threads, so the list is read under the fake's mutex.
    bool called(std::string_view line) {
        std::lock_guard lock(fake->mu);
        return std::find(fake->calls.begin(), fake->calls.end(), line) != fake->calls.end();
    }
};

// The engine's input as a pipe whose other end the test reads.
struct EnginePipe {
    int read_end = -1;
    // The write end goes to the scripted engine's input slot; greeted decides whether the
    // handshake has seen a hello, which gates the lines the App writes.
    explicit EnginePipe(app_test::EngineScript& script, bool greeted) {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read_end = fds[0];
        ::fcntl(read_end, F_SETFL, O_NONBLOCK);
        script.input.input = std::make_shared<os::InputSlot>();
        script.input.input->pipe = platform::OwnedFd(fds[1]);
        script.input.handshake = std::make_shared<os::Handshake>();
        script.input.handshake->begin(1);
        if (greeted) script.input.handshake->hello(1, true);
    }
    ~EnginePipe() { ::close(read_end); }
    std::string take() {
        std::string out;
        char buf[4096];
        // Stops when read returns 0 or -1, the latter being EAGAIN on an empty non-blocking pipe.
        for (ssize_t n; (n = ::read(read_end, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
        return out;
    }
};

// The expected pipe text is whatever account_lines produces for no session, so the test does not
// fix its wording.
std::string no_session_lines() {
    std::string out;
    for (const auto& line :
         os::account_lines(std::nullopt, std::chrono::system_clock::now(), std::chrono::steady_clock::now()))
        out += line;
    return out;
}

TEST(SignOut, WithASessionStopsShowMeTellsTheEngineAndForgets) {
    struct Case {
        const char* what;
        bool session;
        bool greeted;
    };
    for (const Case& c :
         {Case{"signed in, engine greeted", true, true}, Case{"no session, engine greeted", false, true},
          Case{"signed in, before the hello", true, false}}) {
        Fixture f;
        EnginePipe pipe(*f.h.engine, c.greeted);
        // A run id is set so the test can see that sign-out stops it.
        f.a->show_me.run_id = "run-1";
        if (c.session) {
            f.a->account_session = os::AccountSession{"acc", std::chrono::steady_clock::now() + 1h, "a@b.c"};
            f.a->model.account.signed_in = model::Account{};
        }
        f.a->model.account.error = "old";
        f.a->model.account.pending = true;
        const std::uint64_t before = f.a->account_generation->load();
        const std::uint64_t ask_before = f.a->ask.generation->load();
        f.a->model.assistant.turns.push_back(model::AssistantTurn{});

        f.a->apply_action(Action::SignOut{});

        // Show me stopped first.
        ASSERT_FALSE(f.h.engine->lines.empty()) << c.what;
        // The stop for that run is the first line the scripted engine receives, ahead of anything
        // else sign-out does.
        EXPECT_EQ(json(f.h.engine->lines.front()).find("type")->as_string(), "show.stop") << c.what;
        EXPECT_FALSE(f.a->show_me.run_id) << c.what;
        // Bumping the account generation by exactly one lets results from account work started
        // before sign-out be told apart.
        EXPECT_EQ(f.a->account_generation->load(), before + 1) << c.what;
        {
            std::lock_guard lock(f.fake->mu);
            // The signed-out event is recorded even when there was no session, and the analytics
            // backend's last call is forget.
            EXPECT_EQ(f.fake->events, std::vector<std::string>{"vesmark_signed_out {}"}) << c.what;
            EXPECT_EQ(f.fake->analytics.back(), "forget") << c.what;
        }
        // The engine's two lines only once it has said hello.
        EXPECT_EQ(pipe.take(), c.greeted ? no_session_lines() : "") << c.what;
        // The stored refresh token is deleted in the background, so the test waits for that call.
        EXPECT_TRUE(f.wait_for([&] { return f.called("delete Vesmark Pyrvane/refresh-token"); })) << c.what;
        EXPECT_FALSE(f.a->account_session) << c.what;
        EXPECT_FALSE(f.a->model.account.signed_in) << c.what;
        EXPECT_FALSE(f.a->model.account.error) << c.what;
        EXPECT_FALSE(f.a->model.account.pending) << c.what;
        // The ask generation is bumped too and the assistant's turns are cleared.
        EXPECT_EQ(f.a->ask.generation->load(), ask_before + 1) << c.what;
        EXPECT_TRUE(f.a->model.assistant.turns.empty()) << c.what;
    }
}

// Here no EnginePipe is set up, yet the session is still cleared and the token deleted.
TEST(SignOut, WithoutAnEngineInputStillCompletes) {
    Fixture f;
    f.a->account_session = os::AccountSession{"acc", std::chrono::steady_clock::now() + 1h, "a@b.c"};
    f.a->apply_action(Action::SignOut{});
    EXPECT_FALSE(f.a->account_session);
    EXPECT_TRUE(f.wait_for([&] { return f.called("delete Vesmark Pyrvane/refresh-token"); }));
}

// The release has an empty first field, the given version and a bundle URL; an empty version is
// used to test the check branch.
updater::Release release(std::string version) {
    return updater::SiteRelease{"", std::move(version), "https://example.com/bundle.zip"};
}

TEST(UpdateNow, ThreeBranches) {
    {  // an installed update waits: restart into it, no check
        Fixture f;
        f.a->updates.installed = "/opt/new/vesmark-pyrvane";
        f.a->latest_release = release("9.0.0");
        f.a->apply_action(Action::UpdateNow{});
        // An installed update wins over a newer known release: the App restarts into it, clears it
        // and quits without checking.
        EXPECT_EQ(f.h.services->restarts_into, std::vector<std::string>{"/opt/new/vesmark-pyrvane"});
        EXPECT_FALSE(f.a->updates.installed);
        EXPECT_EQ(f.h.services->update_checks, 0);
        EXPECT_TRUE(f.a->quit_requested());
    }
    {  // a newer release is known: install it with its toast
        Fixture f;
        f.a->latest_release = release("9.0.0");
        f.a->apply_action(Action::UpdateNow{});
        // A release newer than the running version starts an install and shows its toast, with no
        // check.
        EXPECT_TRUE(f.a->updates.install_running);
        EXPECT_EQ(f.toast(), "Installing Pyrvane 9.0.0\u2026");
        EXPECT_EQ(f.h.services->update_checks, 0);
    }
    // No known release, the running version or an empty version all fall through to a manual
    // check, which also clears the automatic flag.
    for (auto known : {std::optional<updater::Release>(), std::optional(release("0.6.16")),
                       std::optional(release(""))}) {  // nothing newer (or no version): check
        Fixture f;
        f.a->latest_release = known;
        f.a->updates.automatic = true;
        f.a->apply_action(Action::UpdateNow{});
        EXPECT_EQ(f.h.services->update_checks, 1);
        EXPECT_TRUE(f.a->model.system.checking_updates);
        EXPECT_FALSE(f.a->updates.automatic);
        EXPECT_FALSE(f.a->updates.install_running);
    }
}

TEST(UpdateNow, TwoQuickInstallsStartOneAndShowOneToast) {
    Fixture f;
    f.a->latest_release = release("9.0.0");
    f.a->apply_action(Action::UpdateNow{});
    const std::uint64_t toast_id = f.a->model.toast->id;
    f.a->apply_action(Action::UpdateNow{});
    // The second press finds an install running and neither starts another nor replaces the toast,
    // so its id is unchanged.
    EXPECT_EQ(f.a->model.toast->id, toast_id);
    // An automatic install says nothing.
    Fixture quiet;
    // With true as the second argument the install runs without a toast.
    quiet.a->start_update_install(release("9.0.0"), true);
    EXPECT_TRUE(quiet.a->updates.install_running);
    EXPECT_EQ(quiet.toast(), "<none>");
}

TEST(Toolkit, RefreshAndOpenListAndTheirResults) {
    struct Case {
        const char* what;
        bool open_list;
        const char* result;
        bool open_fails;
        const char* toast;
        std::vector<std::string> opened;
        bool open_after_left;
    };
    // Both actions send toolkit.refresh; only the open-list action opens the result's path, and a
    // result with no path leaves that wish pending.
    const Case cases[] = {
        {"refresh", false, R"({"ok":true,"path":"/t/list.md"})", false, "Toolkit list refreshed", {}, false},
        {"open list", true, R"({"ok":true,"path":"/t/list.md"})", false, "<none>", {"/t/list.md"}, false},
        {"open list fails",
         true,
         R"({"ok":true,"path":"/t/list.md"})",
         true,
         "Couldn't open the toolkit list: no opener",
         {"/t/list.md"},
         false},
        {"no path keeps the wish", true, R"({"ok":true})", false, "Toolkit list refreshed", {}, true},
        {"a failure's message", true, R"({"ok":false,"message":"no tools"})", false, "no tools", {}, false},
        {"ok not a boolean",
         true,
         R"({"ok":"true","path":"/t/list.md"})",
         false,
         "Couldn't refresh the toolkit list",
         {},
         false},
        {"ok missing", false, R"({"message":7})", false, "Couldn't refresh the toolkit list", {}, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.h.services->open_fails = c.open_fails;
        // Both action kinds are wrapped in Action so one call site covers both.
        f.a->apply_action(c.open_list ? Action(Action::OpenToolkitList{}) : Action(Action::RefreshToolkit{}));
        ASSERT_EQ(f.h.engine->lines.size(), 1u) << c.what;
        EXPECT_EQ(json(f.h.engine->lines[0]).find("type")->as_string(), "toolkit.refresh") << c.what;
        f.a->on_toolkit_result(json(c.result));
        EXPECT_EQ(f.toast(), c.toast) << c.what;
        EXPECT_EQ(f.h.services->opened_paths, c.opened) << c.what;
        EXPECT_EQ(f.a->toolkit_open_after, c.open_after_left) << c.what;
    }
}

TEST(NotificationSettings, TheHintOnlyWhenTheyCannotOpen) {
    for (bool fails : {false, true}) {
        Fixture f;
        f.h.services->notification_settings_fail = fails;
        f.a->apply_action(Action::OpenNotificationSettings{});
        // The settings are opened in both cases; only a failure adds the hint toast.
        EXPECT_EQ(f.h.services->notification_settings_opened, 1);
        EXPECT_EQ(
            f.toast(),
            fails ? "Open your desktop's notification settings to allow Pyrvane's notifications." : "<none>");
    }
}

TEST(UsageCounts, GoToTheBackends) {
    Fixture f;
    f.a->apply_action(Action::SetUsageCounts{false});
    f.a->apply_action(Action::SetUsageCounts{true});
    std::lock_guard lock(f.fake->mu);
    ASSERT_GE(f.fake->analytics.size(), 2u);
    // Each switch is forwarded in order, so the last two analytics calls are off then on.
    EXPECT_EQ(f.fake->analytics[f.fake->analytics.size() - 2], "usage off");
    EXPECT_EQ(f.fake->analytics.back(), "usage on");
}

TEST(SendLogs, OneAtATimeWithItsToast) {
    Fixture f;
    f.a->apply_action(Action::SendLogs{});
    ASSERT_TRUE(f.a->model.system.logs);
    EXPECT_TRUE(std::holds_alternative<model::LogsSending>(*f.a->model.system.logs));
    EXPECT_EQ(f.toast(), "Sending logs\u2026");
    const std::uint64_t toast_id = f.a->model.toast->id;
    // A second press while logs are sending changes nothing, so the toast keeps its id.
    f.a->apply_action(Action::SendLogs{});  // ignored
    EXPECT_EQ(f.a->model.toast->id, toast_id);
}

TEST(Diagnostics, TheTextByteForByte) {
    model::Model m;
    m.engine = model::EngineHealth::failed("no \"engine\"");
    // c1 is a codex agent listed first, yet the summary below puts Claude Code first.
    m.agents = {agent("c1", "codex"), agent("a1", "claude"), agent("a2", "claude")};
    m.agents[1].state = model::AgentState::Working;
    m.prefs.computer_use = true;
    m.system.update = model::UpdateInfo{"0.7.0", true};
    app::DiagnosticsFacts facts{2, true, "/opt/pyrvane"};
    const std::string text = app::diagnostics_text(m, facts);
    const std::string want =
        "Vesmark Pyrvane 0.6.16 (Linux x86_64)\n"
        "Engine: Failed(\"no \"engine\"\")\n"
        "Engine restarts in the last 5 minutes: 2\n"
        "Agents: Claude Code \u00d72, Codex \u00d71\n"
        "Computer use: starting\n"
        "Signed in to Vesmark: yes\n"
        "Update: 0.7.0 (newer: true)\n"
        "Installed at: /opt/pyrvane\n"
        "Ask Pyrvane tasks, newest first:\n"
        "none\n"
        "Each agent:\n";
    ASSERT_TRUE(text.starts_with(want)) << text;
    std::string each = text.substr(want.size());
    // Three agents give exactly three lines after "Each agent:", in the model's order, starting
    // with c1.
    EXPECT_EQ(std::count(each.begin(), each.end(), '\n'), 3) << each;
    EXPECT_TRUE(each.starts_with("- c1 ")) << each;

    model::Model empty;
    empty.prefs.computer_use = false;
    // An empty model still ends with one blank line after "Each agent:".
    EXPECT_EQ(app::diagnostics_text(empty, {}),
              "Vesmark Pyrvane 0.6.16 (Linux x86_64)\n"
              "Engine: Starting\n"
              "Engine restarts in the last 5 minutes: 0\n"
              "Agents: none\n"
              "Computer use: off\n"
              "Signed in to Vesmark: no\n"
              "Update: not checked\n"
              "Installed at: \n"
              "Ask Pyrvane tasks, newest first:\n"
              "none\n"
              "Each agent:\n"
              "\n");
}

TEST(Diagnostics, RestartsYoungerThanFiveMinutes) {
    const auto now = std::chrono::steady_clock::time_point{} + 1h;
    // Only entries strictly younger than 300 s count: 301 s and 300 s are out, while 299.999 s, 10
    // s and 0 s give 3.
    std::vector<std::chrono::steady_clock::time_point> log{now - 301s, now - 300s, now - 299999ms, now - 10s,
                                                           now};
    EXPECT_EQ(app::restarts_in_last_five_minutes(log, now), 3u);
    EXPECT_EQ(app::engine_health_debug(model::EngineHealth{model::EngineHealth::State::Restarting, {}}),
              "Restarting");
}

}  // namespace

namespace {

TEST(UninstallActions, RemovingSignsOutStopsAndDismissRestarts) {
    Fixture f;
    // One failure message makes the removal end as Partial rather than clean.
    f.fake->uninstall_result = std::vector<std::string>{"Removing the hooks: broke."};
    f.a->account_session = os::AccountSession{"acc", std::chrono::steady_clock::now() + 1h, "a@b.c"};
    // With no result to dismiss, the engine is not restarted.
    f.a->apply_action(Action::DismissUninstall{});  // nothing to dismiss: the engine stays
    EXPECT_EQ(f.h.engine->restarts, 0);
    f.a->apply_action(Action::StartUninstall{});
    EXPECT_EQ(f.a->model.system.uninstall.state, model::Uninstall::State::Removing);
    // Starting a removal signs out first, clearing the session and recording the signed-out event.
    EXPECT_FALSE(f.a->account_session);
    // While removing, both a second start and a dismiss are ignored.
    f.a->apply_action(Action::StartUninstall{});  // ignored while removing
    f.a->apply_action(Action::DismissUninstall{});
    EXPECT_EQ(f.a->model.system.uninstall.state, model::Uninstall::State::Removing);
    {
        std::lock_guard lock(f.fake->mu);
        EXPECT_EQ(f.fake->events, std::vector<std::string>{"vesmark_signed_out {}"});
    }
    ASSERT_TRUE(
        f.wait_for([&] { return f.a->model.system.uninstall.state != model::Uninstall::State::Removing; }));
    EXPECT_EQ(f.a->model.system.uninstall.state, model::Uninstall::State::Partial);
    EXPECT_EQ(f.a->model.system.uninstall.failures, std::vector<std::string>{"Removing the hooks: broke."});
    f.a->apply_action(Action::DismissUninstall{});
    EXPECT_TRUE(f.a->model.system.uninstall.idle());
    // Dismissing a partial result returns to idle and restarts the engine once.
    EXPECT_EQ(f.h.engine->restarts, 1);
}

// Without an installer, the result of a clean removal names the folder
// left; dismissing it ends the program and never starts the engine again,
// which would write its data anew. "Keep the App" after failures still
// brings the engine back.
TEST(UninstallActions, WithoutAnInstallerDismissingTheResultQuits) {
    Fixture f;
    // The uninstaller's error leads to AppFailed, and the App waits for a dismiss before quitting.
    f.fake->uninstaller_result = pv::Error("Delete /opt/pyrvane after Pyrvane quits.");
    f.a->apply_action(Action::StartUninstall{});
    ASSERT_TRUE(
        f.wait_for([&] { return f.a->model.system.uninstall.state == model::Uninstall::State::AppFailed; }));
    EXPECT_FALSE(f.a->quit_requested());
    f.a->apply_action(Action::DismissUninstall{});
    EXPECT_TRUE(f.a->quit_requested());
    EXPECT_EQ(f.h.engine->restarts, 0);
}

TEST(UninstallActions, ACleanRemovalRunsTheUninstaller) {
    // When the uninstaller succeeds the App asks to quit; when it fails the state is AppFailed
    // with the uninstaller's message.
    for (bool started : {true, false}) {
        Fixture f;
        if (!started) f.fake->uninstaller_result = pv::Error("wasn't installed with its installer");
        f.a->apply_action(Action::StartUninstall{});
        ASSERT_TRUE(f.wait_for([&] {
            return f.a->quit_requested() ||
                   f.a->model.system.uninstall.state == model::Uninstall::State::AppFailed;
        }));
        EXPECT_EQ(f.a->quit_requested(), started);
        if (!started) {
            EXPECT_EQ(f.a->model.system.uninstall.message, "wasn't installed with its installer");
        }
    }
}

}  // namespace
