// The launch of a new session through a scripted engine that records the
// lines written to it: one launch at a time, the harness first, the choices
// remembered, the preview of a session inside Pyrvane, closing it and
// "Try in Terminal", and the awaited chat.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "app/app.h"
#include "app_support.h"
#include "common/json/reader.h"

namespace {

using app_test::Harness;
using app_test::hello;
using model::View;
using pv::json::Value;
using namespace std::chrono_literals;

// Parses the text. On a parse error it records a non-fatal failure and returns a default Value, so
// the test goes on and fails on its own checks.
Value ev(std::string_view text) {
    auto parsed = pv::json::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? std::move(*parsed) : Value();
}

// A launch with only kind and folder set. Its optional parts stay empty, which the second request
// in TheRequestCarriesTheLaunchAndThePreferences shows as null keys.
sessions::SessionLaunch launch_of(std::string kind, std::string folder) {
    sessions::SessionLaunch launch;
    launch.kind = std::move(kind);
    launch.folder = std::move(folder);
    return launch;
}

// A background launch with a fixed prompt. The preview and retry checks below compare against that
// prompt.
sessions::SessionLaunch background(std::string kind, std::string folder) {
    sessions::SessionLaunch launch = launch_of(std::move(kind), std::move(folder));
    launch.prompt = "fix the build";
    launch.background = true;
    return launch;
}

model::HarnessStatus harness(model::HarnessState state) {
    model::HarnessStatus status;
    status.status = state;
    return status;
}

// Turns computer use off, sends hello unless `ready` is false, then clears the recorded lines, so
// lines() holds only what each test causes. Without hello the engine counts as not running, which
// the Failures test uses.
struct Fixture {
    Harness h;
    std::unique_ptr<app::App> a;

    explicit Fixture(bool ready = true) {
        a = h.make();
        a->model.prefs.computer_use = false;
        if (ready) a->handle_engine_event(hello());
        h.engine->lines.clear();
    }
    const std::vector<std::string>& lines() const { return h.engine->lines; }
    // The launchResult of the outstanding launch.
    void result(std::string_view fields) {
        // Answers the first pending entry that holds a Launch, with its own request id. `fields`
        // is spliced in as JSON members: `"ok":false` gives
        // {"type":"launchResult","requestId":"shell-1","ok":false}.
        for (const auto& [id, entry] : a->pending) {
            if (!std::holds_alternative<app::pending::Launch>(entry)) continue;
            a->handle_engine_event(
                ev(R"({"type":"launchResult","requestId":")" + id + "\"," + std::string(fields) + "}"));
            return;
        }
        ADD_FAILURE() << "no launch outstanding";
    }
    void snapshot(std::string_view agents) {
        a->handle_engine_event(ev(R"({"type":"snapshot","agents":)" + std::string(agents) + "}"));
    }
};

// One agent, "t", routed to session "pv-1": the session the successful launchResults below report.
// A snapshot with it lists the launched session's agent.
constexpr std::string_view kStarted = R"([{"id":"t","kind":"claude","handle":"t",
    "route":{"via":"pty","session":"pv-1"}}])";

TEST(Launch, TheRequestCarriesTheLaunchAndThePreferences) {
    Fixture f;
    f.a->model.prefs.computer_use = true;
    f.a->model.prefs.ask_first = true;
    sessions::SessionLaunch launch = launch_of("codex", "/work/p q");
    launch.prompt = "tidy \"this\"";
    launch.images = {"/shots/1.png", "/shots/2.png"};
    launch.model = "gpt-5";
    launch.screenshot = std::filesystem::path("/shots/s.png");
    model::AppContext app;
    app.name = "Gedit";
    app.window = "notes.txt";
    launch.app_context = app;
    launch.app_key = "org.gnome.gedit";
    launch.toolkit = true;
    launch.bus = true;

    // The request is one JSON line with its keys in alphabetical order. askFirst and computer come
    // from the preferences, and context is a sentence built from the app's name and window title.
    // Each new App starts its request ids at "shell-1".
    EXPECT_TRUE(f.a->launch_session(launch));
    ASSERT_EQ(f.lines().size(), 1u);
    EXPECT_EQ(
        f.lines()[0],
        R"({"askFirst":true,"background":false,"bus":true,"computer":true,)"
        R"("context":"I'm working in Gedit on this Linux computer. Its front window is \"notes.txt\".",)"
        R"("cwd":"/work/p q","images":["/shots/1.png","/shots/2.png"],"kind":"codex","model":"gpt-5",)"
        R"("prompt":"tidy \"this\"","requestId":"shell-1","screenshot":"/shots/s.png","toolkit":true,)"
        R"("type":"launch"})");
    EXPECT_TRUE(f.a->model.new_session.launching);
    EXPECT_TRUE(std::holds_alternative<app::pending::Launch>(f.a->pending.at("shell-1")));
    // The launch also remembers the folder under the app key, the model under the kind, and puts
    // the folder first in the New Session folder list.
    EXPECT_EQ(f.a->model.prefs.task_folder_by_app.at("org.gnome.gedit"), "/work/p q");
    EXPECT_EQ(f.a->model.prefs.model_by_kind.at("codex"), "gpt-5");
    EXPECT_EQ(f.a->model.new_session.folders.front(), "/work/p q");

    // Without the optional parts the keys are null.
    Fixture g;
    g.a->launch_session(launch_of("claude", "/p"));
    ASSERT_EQ(g.lines().size(), 1u);
    EXPECT_EQ(
        g.lines()[0],
        R"({"askFirst":false,"background":false,"bus":false,"computer":false,"context":null,"cwd":"/p",)"
        R"("images":[],"kind":"claude","model":null,"prompt":"","requestId":"shell-1","screenshot":null,)"
        R"("toolkit":false,"type":"launch"})");
}

// The launch is refused when a sent launch is outstanding, when a pending Launch entry exists
// without a request (so the check reads `pending`), and when a launch is held for the harness. The
// direct call and the action are both refused: no line is written, no kind is remembered and no
// error is shown.
TEST(Launch, OneLaunchAtATime) {
    // Outstanding as a request, or held for the harness: a second launch is
    // refused and nothing is written.
    const std::function<void(Fixture&)> outstanding[] = {
        [](Fixture& f) { EXPECT_TRUE(f.a->launch_session(launch_of("claude", "/p"))); },
        [](Fixture& f) { f.a->pending["shell-9"] = app::pending::Launch{}; },
        [](Fixture& f) {
            // The installed list lacks "vesmark", so this launch is held while the harness is
            // prepared.
            f.a->model.new_session.installed = std::vector<std::string>{"claude"};
            EXPECT_TRUE(f.a->launch_session(launch_of("vesmark", "/p")));
        },
    };
    for (const auto& start : outstanding) {
        Fixture f;
        start(f);
        const std::size_t written = f.lines().size();
        const auto prefs = f.a->model.prefs;
        EXPECT_FALSE(f.a->launch_session(launch_of("codex", "/q")));
        f.a->apply_action(app::Action::LaunchSession{launch_of("codex", "/q")});
        EXPECT_EQ(f.lines().size(), written);
        EXPECT_EQ(f.a->model.prefs.recent_kinds, prefs.recent_kinds);
        EXPECT_FALSE(f.a->model.new_session.launch_error);
    }
}

// A "vesmark" launch is held only when the installed list is known, lacks "vesmark" and the
// harness isn't Ready. A prepare request goes out unless the harness is already Installing. Held
// or not, launch_session returns true, marks the launch as running and clears an earlier error.
TEST(Launch, TheHarnessIsPreparedFirst) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> installed;
        std::optional<model::HarnessState> harness;  // none: not reported
        bool held;
        bool prepare_sent;
    };
    const std::vector<std::string> without = {"claude"};
    const std::vector<std::string> with = {"claude", "vesmark"};
    const Case cases[] = {
        {"missing: prepared, held", without, model::HarnessState::Missing, true, true},
        {"not reported: prepared, held", without, std::nullopt, true, true},
        {"failed before: prepared again, held", without, model::HarnessState::Failed, true, true},
        {"installing: held, no second prepare", without, model::HarnessState::Installing, true, false},
        {"ready: launched", without, model::HarnessState::Ready, false, false},
        {"installed: launched", with, model::HarnessState::Missing, false, false},
        {"installed agents unknown: launched", std::nullopt, model::HarnessState::Missing, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.a->model.new_session.installed = c.installed;
        if (c.harness) f.a->model.harness = harness(*c.harness);
        // A stale error, so the test can check that the launch clears it.
        f.a->model.new_session.launch_error = "old";
        EXPECT_TRUE(f.a->launch_session(launch_of("vesmark", "/p")));
        EXPECT_TRUE(f.a->model.new_session.launching);
        EXPECT_FALSE(f.a->model.new_session.launch_error);
        EXPECT_EQ(f.a->harness_wait.has_value(), c.held);
        std::vector<std::string> want;
        // A held launch writes at most the prepare request, which takes the first request id.
        if (c.prepare_sent) want.push_back(R"({"requestId":"shell-1","type":"harness.prepare"})");
        if (!c.held) {
            ASSERT_EQ(f.lines().size(), 1u);
            EXPECT_NE(f.lines()[0].find(R"("type":"launch")"), std::string::npos);
        } else {
            EXPECT_EQ(f.lines(), want);
            // Kinds and folders are remembered only when the launch itself goes out.
            EXPECT_TRUE(f.a->model.prefs.recent_kinds.empty());  // nothing remembered yet
        }
    }
}

// The harness "ready" event sends the held launch. A "failed" event drops the wait, ends the
// launch and shows an install error that ends with the event's message. In g the harness was never
// reported, so a prepare request went out before the failure.
TEST(Launch, AHeldLaunchGoesOutWhenTheHarnessIsReady) {
    Fixture f;
    f.a->model.new_session.installed = std::vector<std::string>{"claude"};
    f.a->model.harness = harness(model::HarnessState::Installing);
    f.a->launch_session(launch_of("vesmark", "/p"));
    EXPECT_TRUE(f.lines().empty());
    f.a->handle_engine_event(ev(R"({"type":"harness","status":"ready"})"));
    ASSERT_EQ(f.lines().size(), 1u);
    EXPECT_NE(f.lines()[0].find(R"("kind":"vesmark")"), std::string::npos);
    EXPECT_FALSE(f.a->harness_wait);
    EXPECT_TRUE(f.a->model.new_session.launching);

    Fixture g;
    g.a->model.new_session.installed = std::vector<std::string>{"claude"};
    g.a->launch_session(launch_of("vesmark", "/p"));
    g.a->handle_engine_event(ev(R"({"type":"harness","status":"failed","message":"disk full"})"));
    EXPECT_FALSE(g.a->harness_wait);
    EXPECT_FALSE(g.a->model.new_session.launching);
    EXPECT_EQ(g.a->model.new_session.launch_error, "Couldn't install Vesmark Harness: disk full");
}

// Each launch is answered with a failure, so the next one isn't refused as a second launch. The
// folders start as {"/f3", "/old"}: launching /f3 again moves it to the front instead of repeating
// it, and the cap of 8 drops "/old", "/f1" and "/f0".
TEST(Launch, RecentFoldersAndKinds) {
    Fixture f;
    f.a->model.prefs.recent_folders = {"/f3", "/old"};
    f.a->model.prefs.model_by_kind = {{"k2", "m"}};
    for (int i = 0; i < 10; ++i) {
        sessions::SessionLaunch launch = launch_of("k" + std::to_string(i), "/f" + std::to_string(i));
        if (i == 1) launch.model = "kept";
        ASSERT_TRUE(f.a->launch_session(launch));
        f.result(R"("ok":false)");
    }
    // The folder comes first, never twice, at most 8 kept.
    EXPECT_EQ(f.a->model.prefs.recent_folders,
              (std::vector<std::string>{"/f9", "/f8", "/f7", "/f6", "/f5", "/f4", "/f3", "/f2"}));
    // Kinds have no limit.
    EXPECT_EQ(f.a->model.prefs.recent_kinds.size(), 10u);
    EXPECT_EQ(f.a->model.prefs.recent_kinds.front(), "k9");
    // A launch without a model forgets the kind's model.
    EXPECT_EQ(f.a->model.prefs.model_by_kind, (std::map<std::string, std::string>{{"k1", "kept"}}));
    // And the state file has them.
    std::ifstream saved(f.h.roaming() / "pyrvane-state.json");
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("/f9"), std::string::npos);
}

// launch_session returns true even when the launch fails at once. The failure shows as an error,
// and the Ask case puts it on its turn.
TEST(Launch, Failures) {
    struct Case {
        const char* name;
        bool engine_ready;
        std::optional<std::uint64_t> ask_turn;
        std::string folder;
        std::string want;
    };
    desktop_test::TempDir dir;
    // A home folder that is a file: its task folder cannot be made.
    const std::filesystem::path home = dir.path / "home-file";
    std::ofstream(home) << "x";
    // The launch folder is the task folder inside HOME. With HOME pointing at a plain file, that
    // folder can't be created.
    const std::string task_folder = (home / "Documents" / "Pyrvane Tasks").string();
    const Case cases[] = {
        {"engine not running", false, std::nullopt, "/p", "Pyrvane's engine isn't running."},
        {"task folder not made", true, std::nullopt, task_folder, "Couldn't create " + task_folder + ": "},
        {"an Ask task's failure goes to its turn", false, 7, "/p", "Pyrvane's engine isn't running."},
    };
    // HOME is pointed at the file and USERPROFILE is removed for the loop. Afterwards HOME is
    // restored, or removed again if it was unset before.
    const char* old_home = ::getenv("HOME");
    const std::optional<std::string> saved_home =
        old_home ? std::optional<std::string>(old_home) : std::nullopt;
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("USERPROFILE");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With engine_ready false, hello is never sent.
        Fixture f(c.engine_ready);
        model::AssistantTurn turn;
        turn.id = 7;
        turn.task = model::TaskLink{};
        // Turn 7 carries a task link, so a launch whose origin is 7 has somewhere to put its
        // error.
        f.a->model.assistant.turns.push_back(turn);
        sessions::SessionLaunch launch = background("claude", c.folder);
        launch.origin = c.ask_turn;
        EXPECT_TRUE(f.a->launch_session(launch));
        EXPECT_FALSE(f.a->model.new_session.launching);
        EXPECT_FALSE(f.a->ask_launch_turn);
        const std::optional<std::string>& task_error = f.a->model.assistant.turns[0].task->error;
        const std::optional<std::string>& shown =
            c.ask_turn ? task_error : f.a->model.new_session.launch_error;
        ASSERT_TRUE(shown);
        // Only the start is compared: the task-folder case ends with a system error text.
        EXPECT_EQ(shown->rfind(c.want, 0), 0u) << *shown;
        if (c.ask_turn) {
            EXPECT_FALSE(f.a->model.new_session.launch_error);
        } else {
            EXPECT_FALSE(task_error);
            // A failed launch that isn't from an Ask turn still shows a preview, carrying the same
            // error.
            ASSERT_TRUE(f.a->model.launch_preview);
            EXPECT_EQ(f.a->model.launch_preview->error, shown);
        }
    }
    if (saved_home) {
        ::setenv("HOME", saved_home->c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

// From every starting panel except Agents, a background launch moves to Inbox. The preview holds
// kind, prompt and folder. retry_launch is the same launch with background turned off, the one
// that Try in Terminal sends.
TEST(Launch, ABackgroundLaunchShowsItsPreview) {
    const std::optional<View> from[] = {View::NewSession, std::nullopt, View::Inbox, View::Agents};
    for (const auto& view : from) {
        Fixture f;
        f.a->model.panel = view;
        // Set beforehand, so the test can check that a new launch resets it.
        f.a->launch_dismissed = true;
        EXPECT_TRUE(f.a->launch_session(background("claude", "/p")));
        EXPECT_EQ(f.a->model.panel, view == View::Agents ? View::Agents : View::Inbox);
        EXPECT_EQ(f.a->model.launch_preview, (model::LaunchPreview{"claude", "fix the build", "/p", {}}));
        EXPECT_FALSE(f.a->launch_dismissed);
        ASSERT_TRUE(f.a->retry_launch);
        EXPECT_FALSE(f.a->retry_launch->background);
        EXPECT_EQ(f.a->retry_launch->prompt, "fix the build");
        EXPECT_NE(f.lines()[0].find(R"("background":true)"), std::string::npos);
    }
    // A launch from an Ask turn shows none.
    Fixture g;
    sessions::SessionLaunch task = background("claude", "/p");
    task.origin = 3;
    g.a->launch_session(task);
    EXPECT_FALSE(g.a->model.launch_preview);
    // An Ask launch records its turn instead of showing a preview.
    EXPECT_EQ(g.a->ask_launch_turn, 3u);
}

// Closing the preview before the result drops the preview and the retry, marks the launch
// dismissed and moves to Agents, while the request stays outstanding. The later ok result then
// neither changes the view the user chose nor awaits the session, so the snapshot listing it opens
// no chat.
TEST(Launch, ClosingThePreviewBeforeTheResultKeepsTheViewAndTheChatClosed) {
    Fixture f;
    f.a->launch_session(background("claude", "/p"));
    EXPECT_EQ(f.a->model.panel, View::Inbox);
    f.a->apply_action(app::Action::CloseLaunch{});
    EXPECT_FALSE(f.a->model.launch_preview);
    EXPECT_FALSE(f.a->retry_launch);
    EXPECT_TRUE(f.a->launch_dismissed);
    EXPECT_EQ(f.a->model.panel, View::Agents);
    EXPECT_TRUE(f.a->model.new_session.launching);  // still outstanding

    f.a->set_view(View::Routines);
    f.result(R"("ok":true,"session":"pv-1")");
    EXPECT_EQ(f.a->model.panel, View::Routines);
    EXPECT_FALSE(f.a->awaited_session);
    f.snapshot(kStarted);
    EXPECT_FALSE(f.a->model.chat);
    EXPECT_FALSE(f.a->model.new_session.launching);

    // Closed after the result: nothing was dismissed.
    Fixture g;
    g.a->launch_session(background("claude", "/p"));
    g.result(R"("ok":true,"session":"pv-1")");
    g.a->apply_action(app::Action::CloseLaunch{});
    EXPECT_FALSE(g.a->launch_dismissed);
    EXPECT_FALSE(g.a->awaited_session);
    // Closing after the result clears the awaited session and the settle time instead of marking a
    // dismissal.
    EXPECT_FALSE(g.a->launch_settle_at);
    EXPECT_EQ(g.a->model.panel, View::Agents);
}

TEST(Launch, TryInTerminal) {
    // After a failed background launch the same launch goes out in a terminal.
    Fixture f;
    sessions::SessionLaunch launch = background("claude", "/p");
    launch.images = {"/shots/1.png"};
    f.a->launch_session(launch);
    // Ignored while the request is outstanding: no second line is written.
    f.a->apply_action(app::Action::TryInTerminal{});  // still outstanding: nothing
    EXPECT_EQ(f.lines().size(), 1u);
    f.result(R"("ok":false,"message":"no pty")");
    EXPECT_EQ(f.a->model.launch_preview->error, "no pty");
    // After the failure, Try in Terminal sends the same images and prompt with background off, and
    // drops the preview and the retry.
    f.a->apply_action(app::Action::TryInTerminal{});
    ASSERT_EQ(f.lines().size(), 2u);
    EXPECT_NE(f.lines()[1].find(R"("background":false)"), std::string::npos);
    EXPECT_NE(f.lines()[1].find(R"("images":["/shots/1.png"])"), std::string::npos);
    EXPECT_NE(f.lines()[1].find(R"("prompt":"fix the build")"), std::string::npos);
    EXPECT_FALSE(f.a->model.launch_preview);
    EXPECT_FALSE(f.a->retry_launch);
    // Only once.
    f.result(R"("ok":false)");
    // The retry was used up, so a second failure leaves nothing to send.
    f.a->apply_action(app::Action::TryInTerminal{});
    EXPECT_EQ(f.lines().size(), 2u);
}

// An ok result sets the awaited session and a settle time. A snapshot without the session opens
// nothing, while one 29 s later that lists it opens the chat for "t" and stops awaiting, so the
// chat opens only once.
TEST(Launch, TheAwaitedChatOpensOnceWithinThirtySeconds) {
    Fixture f;
    f.a->launch_session(background("claude", "/p"));
    f.result(R"("ok":true,"session":"pv-1")");
    ASSERT_TRUE(f.a->awaited_session);
    ASSERT_TRUE(f.a->launch_settle_at);
    f.snapshot("[]");
    EXPECT_FALSE(f.a->model.chat);
    f.h.clock->advance(29s);
    f.snapshot(kStarted);
    ASSERT_TRUE(f.a->model.chat);
    EXPECT_EQ(f.a->model.chat->agent_id, "t");
    // The preview stays over the opening chat until its history comes.
    EXPECT_TRUE(f.a->model.launch_preview);
    EXPECT_FALSE(f.a->awaited_session);
    // Once: the user leaves the chat and it stays closed.
    f.a->apply_action(app::Action::ClearLaunchPreview{});
    EXPECT_FALSE(f.a->model.chat);
    EXPECT_FALSE(f.a->model.launch_preview);
    EXPECT_FALSE(f.a->history_request);
    f.snapshot(kStarted);
    EXPECT_FALSE(f.a->model.chat);

    // After 30 s the session is no longer awaited.
    Fixture g;
    g.a->launch_session(launch_of("claude", "/p"));
    g.result(R"("ok":true,"session":"pv-1")");
    // A terminal launch is awaited too, but at 30 s the wait is over and the snapshot opens no
    // chat.
    g.h.clock->advance(30s);
    g.snapshot(kStarted);
    EXPECT_FALSE(g.a->awaited_session);
    EXPECT_FALSE(g.a->model.chat);
}

// The first launch's result freed the slot, so the terminal launch goes out. It drops the preview,
// the retry and the settle time left by the background launch.
TEST(Launch, ATerminalLaunchDropsAShowingPreview) {
    Fixture f;
    f.a->launch_session(background("claude", "/p"));
    f.result(R"("ok":true,"session":"pv-1")");
    ASSERT_TRUE(f.a->launch_settle_at);
    f.a->launch_session(launch_of("codex", "/q"));
    EXPECT_FALSE(f.a->model.launch_preview);
    EXPECT_FALSE(f.a->retry_launch);
    EXPECT_FALSE(f.a->launch_settle_at);
}

TEST(Launch, TheEnginesDeathFailsTheOutstandingLaunch) {
    Fixture f;
    f.a->launch_session(background("claude", "/p"));
    // An Error queued on the engine and taken by update() fails the outstanding launch. Its text
    // shows both on New Session and in the preview.
    f.h.engine->messages.emplace_back(std::in_place_type<pv::Error>, "engine exited");
    f.a->update();
    EXPECT_FALSE(f.a->model.new_session.launching);
    EXPECT_EQ(f.a->model.new_session.launch_error, "Pyrvane's engine isn't running.");
    EXPECT_EQ(f.a->model.launch_preview->error, "Pyrvane's engine isn't running.");
    // The next launch is taken once the engine is back.
    f.a->handle_engine_event(hello());
    EXPECT_TRUE(f.a->launch_session(launch_of("claude", "/p")));
    EXPECT_TRUE(f.a->model.new_session.launching);
}

// The 30 s are counted from the ok result. At 29 s the preview stays. At 30 s update() drops the
// preview and the retry, moves to Agents and shows a toast.
TEST(Launch, ThePreviewGivesUpThirtySecondsAfterTheStart) {
    Fixture f;
    f.a->launch_session(background("claude", "/p"));
    f.result(R"("ok":true,"session":"pv-1")");
    f.h.clock->advance(29s);
    f.a->update();
    EXPECT_TRUE(f.a->model.launch_preview);
    f.h.clock->advance(1s);
    f.a->update();
    EXPECT_FALSE(f.a->model.launch_preview);
    EXPECT_FALSE(f.a->retry_launch);
    EXPECT_EQ(f.a->model.panel, View::Agents);
    ASSERT_TRUE(f.a->model.toast);
    EXPECT_EQ(f.a->model.toast->text, "Session started. It shows in Your agents when it's up.");
    // Try in Terminal has nothing left to start.
    f.a->apply_action(app::Action::TryInTerminal{});
    // Only the first launch's line is there: the retry was dropped with the preview.
    EXPECT_EQ(f.lines().size(), 1u);
}

}  // namespace
