// The application object: start-up on fresh profiles, the state save, the
// toast, sign-in generations, the request writer, and the frame's engine
// supervision and timers, all on a test clock.
#include "app/app.h"

#include <gtest/gtest.h>

#include "app/helpers.h"
#include "app_support.h"
#include "common/whole_file.h"
#include "support/scoped_env.h"

namespace {

using namespace std::chrono_literals;
using app_test::Harness;
using app_test::hello;
using desktop_test::read_file;
using desktop_test::write_file;
using pv::json::Value;
using State = model::EngineHealth::State;

// Makes the roaming folder first so files can be seeded there. Tests call this before h.make(), so
// start-up reads what was written.
void write_roaming(Harness& h, const std::string& name, const std::string& text) {
    std::filesystem::create_directories(h.roaming());
    write_file(h.roaming() / name, text);
}

// Each case seeds settings.json, or leaves it out, and checks the prefs start-up derives from it.
// In this table the file's check_updates and notifications values are taken only in the case that
// also has welcome_seen true. The "no welcome_seen" case sets both false yet still expects true.
// JSON that can't be parsed gives the same result as no file.
TEST(AppStart, MigrationTable) {
    struct Case {
        const char* name;
        const char* settings;  // nullptr: no settings.json
        bool welcomed;
        bool automatic_updates;
        bool notifications;
    };
    const Case cases[] = {
        {"no files", nullptr, false, true, true},
        {"welcomed, no update checks",
         R"({"welcome_seen": true, "check_updates": false, "notifications": false})", true, false, false},
        {"no welcome_seen", R"({"check_updates": false, "notifications": false})", false, true, true},
        {"settings not JSON", "{", false, true, true},
    };
    for (const auto& c : cases) {
        // All cases share one loop, so the trace labels any failure with its case name.
        SCOPED_TRACE(c.name);
        Harness h;
        if (c.settings) write_roaming(h, "settings.json", c.settings);
        auto a = h.make();
        EXPECT_EQ(a->model.prefs.welcomed, c.welcomed);
        EXPECT_EQ(a->model.prefs.automatic_updates, c.automatic_updates);
        EXPECT_EQ(a->model.prefs.notifications, c.notifications);
        // The engine fake must see the same notifications value as the model, so start-up hands
        // the preference to the engine too.
        EXPECT_EQ(h.engine->summary_notifications, c.notifications);
        EXPECT_TRUE(a->turns.seen.empty() && a->turns.dismissed.empty());
        // An unwelcomed profile schedules the welcome 1500 ms after start on the test clock; a
        // welcomed one schedules none.
        if (c.welcomed) {
            EXPECT_FALSE(a->welcome_at);
        } else {
            ASSERT_TRUE(a->welcome_at);
            EXPECT_EQ(*a->welcome_at - h.clock->at, 1500ms);
        }
        // Nothing is written at start-up.
        EXPECT_FALSE(std::filesystem::exists(h.roaming() / "pyrvane-state.json"));
        // No hello has been queued, so the engine is still Starting and the panel is closed.
        EXPECT_EQ(a->model.engine.state, State::Starting);
        EXPECT_EQ(a->model.system.version, "0.6.16");
        EXPECT_EQ(a->model.caps.platform, model::Platform::Linux);
        EXPECT_FALSE(a->model.panel);
    }
}

// Each case saves a message hotkey and a point-ask hotkey. A value outside its list falls back to
// that hotkey's default: ctrl+alt+space for messages, ctrl+alt+p for point-ask. "none" and listed
// values are kept, so ctrl+shift+k is reset in either slot while ctrl+alt+k and ctrl+alt+l stay.
TEST(AppStart, HotkeysOutsideTheirListsAreReset) {
    struct Case {
        const char* message;
        const char* point;
        const char* want_message;
        const char* want_point;
    };
    const Case cases[] = {
        {"ctrl+shift+k", "ctrl+alt+k", "ctrl+alt+space", "ctrl+alt+k"},
        {"none", "ctrl+shift+k", "none", "ctrl+alt+p"},
        {"ctrl+alt+l", "none", "ctrl+alt+l", "none"},
    };
    for (const auto& c : cases) {
        Harness h;
        // The state is built by concatenation so each case's two hotkeys land inside the prefs
        // object; open_at_login is saved as true so the check below can show it is not used.
        write_roaming(h, "pyrvane-state.json",
                      std::string(R"({"prefs":{"message_hotkey":")") + c.message +
                          R"(","point_ask_hotkey":")" + c.point +
                          R"(","open_at_login":true,"welcomed":true}})");
        auto a = h.make();
        EXPECT_EQ(a->model.prefs.message_hotkey, c.want_message);
        EXPECT_EQ(a->model.prefs.point_ask_hotkey, c.want_point);
        // The services fake records the corrected values, message hotkey first, then point-ask.
        EXPECT_EQ(h.services->hotkeys, (std::vector<std::string>{c.want_message, c.want_point}));
        // The switch shows the real autostart state, not the saved one.
        EXPECT_FALSE(a->model.prefs.open_at_login);
    }
}

// Before the hello, send_request returns no id, writes no line and leaves the counter at 0. The
// first request accepted after the hello therefore gets shell-1.
TEST(AppRequests, FirstIdAndRefusalBeforeHello) {
    Harness h;
    auto a = h.make();
    auto req = Value::object({{"type", Value::string("installed.refresh"), {}}});
    EXPECT_FALSE(a->send_request(req));
    EXPECT_TRUE(h.engine->lines.empty());
    EXPECT_EQ(a->request_counter, 0u);

    a->model.prefs.computer_use = false;  // the hello then writes no request of its own
    h.engine->messages.push_back(hello());
    a->update();
    EXPECT_EQ(a->model.engine.state, State::Ready);
    // Each accepted request raises the counter and writes one line, so the first two get shell-1
    // and shell-2.
    EXPECT_EQ(a->send_request(req), std::optional<std::string>("shell-1"));
    EXPECT_EQ(a->send_request(req), std::optional<std::string>("shell-2"));
    ASSERT_EQ(h.engine->lines.size(), 2u);
    // The written line is compact JSON: requestId is added to the request's own keys, and here it
    // comes before type.
    EXPECT_EQ(h.engine->lines[0], R"({"requestId":"shell-1","type":"installed.refresh"})");

    // A failed write: no id, the engine counts as not ready, a toast says why.
    h.engine->write_fails = true;
    EXPECT_FALSE(a->send_request(req));
    // Besides returning no id, a failed write clears engine_ready.
    EXPECT_FALSE(a->engine_ready);
    ASSERT_TRUE(a->model.toast);
    EXPECT_EQ(a->model.toast->text, "Pyrvane's engine isn't answering: broken pipe");
}

// A hello built with 2 is rejected. The state becomes Failed with a reinstall message and
// engine_ready stays false.
TEST(AppRequests, HelloWithAnotherProtocolFails) {
    Harness h;
    auto a = h.make();
    h.engine->messages.push_back(hello(2));
    a->update();
    EXPECT_EQ(a->model.engine.state, State::Failed);
    EXPECT_EQ(a->model.engine.message, "this engine speaks a different protocol; reinstall Pyrvane");
    EXPECT_FALSE(a->engine_ready);
}

// save_state writes compact JSON with no spaces and keys in sorted order. prefs comes before
// turns, and inside prefs ask_first, automatic_updates and bundle lead.
TEST(AppSave, CompactSortedAndNothingAfterUninstall) {
    Harness h;
    auto a = h.make();
    a->model.prefs.welcomed = true;
    a->turns.seen = {"a@1"};
    a->save_state();
    std::string text = read_file(h.roaming() / "pyrvane-state.json");
    // rfind with position 0 returning 0 means the text starts with this prefix.
    EXPECT_EQ(text.rfind(R"({"prefs":{"ask_first":false,"automatic_updates":true,"bundle":null,)", 0), 0u);
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_NE(text.find(R"("welcomed":true},"turns":{"dismissed":[],"seen":["a@1"]}})"), std::string::npos);

    // Once the uninstall state is Removing, save_state writes nothing. The file keeps its earlier
    // text even though welcomed has changed.
    a->model.system.uninstall.state = model::Uninstall::State::Removing;
    a->model.prefs.welcomed = false;
    a->save_state();
    EXPECT_EQ(read_file(h.roaming() / "pyrvane-state.json"), text);
}

// A plain file where the roaming folder should be makes the save fail. The failure is reported on
// stderr and the in-memory preference is not rolled back.
TEST(AppSave, UnwritableFolderKeepsTheStateAndSaysWhy) {
    Harness h;
    write_file(h.dir.path / "roaming", "a file where the folder should be");
    auto a = h.make();
    a->model.prefs.edge = model::Edge::Left;
    // CaptureStderr and GetCapturedStderr are gtest internals that collect whatever save_state
    // prints in between.
    testing::internal::CaptureStderr();
    a->save_state();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Pyrvane: couldn't save preferences: ", 0), 0u) << err;
    // The report is a single line ending in a newline.
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(a->model.prefs.edge, model::Edge::Left);
}

// Each show_toast raises the id and replaces the text, and each toast lasts 4 s from its own show.
// For example, "three" is shown at 3 s and is still up 3999 ms later. It is gone after 1 ms more.
// The next toast after that gets id 1 again.
TEST(AppToast, IdsAndDeadlines) {
    Harness h;
    auto a = h.make();
    a->show_toast("one");
    a->show_toast("two");
    a->update();
    ASSERT_TRUE(a->model.toast);
    EXPECT_EQ(a->model.toast->id, 2u);
    EXPECT_EQ(a->model.toast->text, "two");

    h.clock->advance(3s);
    a->show_toast("three");  // shows a full 4 s from its own start
    h.clock->advance(3999ms);
    a->update();
    ASSERT_TRUE(a->model.toast);
    EXPECT_EQ(a->model.toast->id, 3u);
    h.clock->advance(1ms);
    a->update();
    EXPECT_FALSE(a->model.toast);

    a->show_toast("again");
    EXPECT_EQ(a->model.toast->id, 1u);
}

TEST(AppAccount, EachSignInStartRaisesTheGeneration) {
    desktop_test::ScopedEnv env;
    // Both account variables are unset for this test.
    env.set("PYRVANE_ACCOUNT_URL", std::nullopt);
    env.set("PYRVANE_ACCOUNT_KEY", std::nullopt);
    Harness h;
    auto a = h.make();
    // The generation starts at 1. Each start_password_sign_in or start_browser_sign_in raises it
    // by one and records the new value as account_job.
    EXPECT_EQ(a->account_generation->load(), 1u);
    a->start_password_sign_in("me@example.com", "secret");
    EXPECT_EQ(a->account_generation->load(), 2u);
    EXPECT_EQ(a->account_job, std::optional<std::uint64_t>(2));
    EXPECT_TRUE(a->model.account.pending);
    a->start_browser_sign_in("github");
    EXPECT_EQ(a->account_generation->load(), 3u);
    EXPECT_EQ(a->account_job, std::optional<std::uint64_t>(3));
    // The flows end at once (no account service is set); their workers are
    // let finish before the test ends, so none outlives the process's objects.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (a->model.account.pending && std::chrono::steady_clock::now() < deadline) {
        a->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(a->model.account.pending);
}

// append_spaced puts one space before the text only when the buffer is non-empty and doesn't
// already end in a space, newline or tab. An empty text still adds the space: "x" plus "" gives "x
// ".
TEST(AppHelpers, AppendSpaced) {
    struct Case {
        const char* buffer;
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {"", "hi", "hi"},
        {"hello", "there", "hello there"},
        {"line\n", "next", "line\nnext"},
        {"tab\t", "x", "tab\tx"},
        {"a ", "b", "a b"},
        {"x", "", "x "},
    };
    for (const auto& c : cases) {
        std::string buffer = c.buffer;
        app::append_spaced(buffer, c.text);
        EXPECT_EQ(buffer, c.want) << '"' << c.buffer << "\" + \"" << c.text << '"';
    }
}

// Only an object whose requestId is a string equal to the given id matches. A different string, a
// numeric id, a missing key or a non-object event gives false.
TEST(AppHelpers, HasRequestId) {
    struct Case {
        Value event;
        bool want;
    };
    const Case cases[] = {
        {Value::object({{"requestId", Value::string("shell-1"), {}}}), true},
        {Value::object({{"requestId", Value::string("shell-2"), {}}}), false},
        {Value::object({{"requestId", Value::u64(1), {}}}), false},
        {Value::object({{"type", Value::string("x"), {}}}), false},
        {Value::string("shell-1"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(app::has_request_id(c.event, "shell-1"), c.want);
    std::string uuid = app::new_uuid_string();
    // The result has the 36-character hyphenated form. A hyphen sits at index 8 and '4' at index
    // 14, the version digit of a random UUID.
    ASSERT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid[14], '4');
    EXPECT_EQ(uuid[8], '-');
}

// Engine deaths: what each one clears, and the three restarts per 300 s.
class AppDeath : public ::testing::Test {
protected:
    // Every test here starts from an App whose engine has already said hello, so each death hits a
    // ready engine.
    void SetUp() override {
        a = h.make();
        h.engine->messages.push_back(hello());
        a->update();
    }
    // A pv::Error queued as the engine's next message, followed by one frame, is how an engine's
    // end reaches the App.
    void die(std::string why = "engine disconnected; close and reopen Pyrvane") {
        h.engine->messages.push_back(pv::Error(std::move(why)));
        a->update();
    }
    Harness h;
    std::unique_ptr<app::App> a;
};

// A death clears every pending request. Each model list that was loading becomes choosable, empty
// and carries a retry message, both claude, which already had a list, and codex, which had none. A
// pending routine turns into an error saying its outcome is unknown, task-control sending stops
// and the state becomes Restarting.
TEST_F(AppDeath, PendingModelsAndRoutines) {
    a->pending["shell-1"] = app::pending::Models{"claude"};
    a->pending["shell-2"] = app::pending::Models{"codex"};
    a->pending["shell-3"] = app::pending::History{};
    a->model.new_session.models["claude"] = model::ModelList{};
    a->model.routine_pending = std::pair<std::string, bool>("r-1", true);
    a->task_control_sending = true;
    die();
    EXPECT_TRUE(a->pending.empty());
    for (const char* kind : {"claude", "codex"}) {
        const auto& list = a->model.new_session.models.at(kind);
        EXPECT_TRUE(list.choosable);
        EXPECT_TRUE(list.models.empty());
        EXPECT_EQ(list.error, std::optional<std::string>(
                                  "The engine disconnected while loading models. Retry when it reconnects."));
    }
    EXPECT_FALSE(a->model.routine_pending);
    EXPECT_EQ(
        a->model.routine_error,
        std::optional<std::string>("The engine disconnected. Check the saved routines before retrying; the "
                                   "previous outcome is unknown."));
    EXPECT_FALSE(a->task_control_sending);
    EXPECT_FALSE(a->engine_ready);
    EXPECT_EQ(a->model.engine.state, State::Restarting);
}

// With nothing pending, routine_error keeps its value and no model lists appear. A running show-me
// is ended: run_id clears, a show.stop line carrying that runId is written and the engine restarts
// once.
TEST_F(AppDeath, NeitherPendingChangesOnlyTheStatus) {
    a->model.routine_error = "kept";
    a->show_me.run_id = "run-1";
    die();
    EXPECT_EQ(a->model.routine_error, std::optional<std::string>("kept"));
    EXPECT_TRUE(a->model.new_session.models.empty());
    EXPECT_FALSE(a->show_me.run_id);
    EXPECT_EQ(h.engine->lines.back(), R"({"runId":"run-1","type":"show.stop"})");
    EXPECT_EQ(h.engine->restarts, 1);
}

TEST_F(AppDeath, TheReasonGoesToTheLog) {
    die("the engine wrote a line longer than 67108864 bytes");
    auto log = pv::read_whole_file(h.local() / "logs" / "app.log");
    ASSERT_TRUE(log.ok());
    // The expected text begins with a space, so something precedes it on the logged line.
    EXPECT_NE(log->find(" Pyrvane's engine ended (the engine wrote a line longer than 67108864 bytes); "
                        "starting it again\n"),
              std::string::npos)
        << *log;
    EXPECT_EQ(h.engine->restarts, 1);
}

// The engine the removal stopped ends while its support folder is being
// taken away: no log line makes that folder again.
TEST_F(AppDeath, DuringARemovalNothingIsLogged) {
    // While the uninstall state is Removing or AppFailed, a death writes no log, so the logs
    // folder isn't made, and doesn't restart the engine.
    for (auto state : {model::Uninstall::State::Removing, model::Uninstall::State::AppFailed}) {
        a->model.system.uninstall.state = state;
        die();
        EXPECT_FALSE(std::filesystem::exists(h.local() / "logs" / "app.log")) << static_cast<int>(state);
        EXPECT_EQ(h.engine->restarts, 0);
    }
}

// At most three restarts fall within 300 s of the first. Deaths at 0, 10 and 20 s restart (1 to
// 3). A death at 120 s would be a fourth, so the state becomes Failed with the death's reason as
// its message. A death at 300 s, exactly 300 s after the first restart, is allowed and makes the
// fourth restart.
TEST_F(AppDeath, ThreeRestartsPerWindow) {
    struct Step {
        std::chrono::seconds after;  // since the previous death
        int restarts;                // counted so far
        State state;
    };
    const Step steps[] = {
        {0s, 1, State::Restarting},   {10s, 2, State::Restarting},
        {10s, 3, State::Restarting},  {100s, 3, State::Failed},  // a fourth death 120 s after the first
        {180s, 4, State::Restarting},                            // 300 s after the first restart
    };
    for (const auto& s : steps) {
        h.clock->advance(s.after);
        // Stops are counted before each death. A restart stops the old engine itself, so no extra
        // stop appears; giving up adds exactly one.
        const int stops = h.engine->stops;
        die("boom");
        EXPECT_EQ(h.engine->restarts, s.restarts);
        EXPECT_EQ(a->model.engine.state, s.state);
        if (s.state == State::Failed) {
            EXPECT_EQ(a->model.engine.message, "boom");
            // Given up: the ended engine is collected at once.
            EXPECT_EQ(h.engine->stops, stops + 1);
        } else {
            EXPECT_EQ(h.engine->stops, stops);  // the restart stops it itself
        }
    }
}

// A restart that fails leaves the state Failed with a message naming the error. In a separate App,
// during a Removing or Partial uninstall, a death stops the engine once, never restarts it and
// shows the reason as the Failed message.
TEST_F(AppDeath, FailedRestartAndUninstall) {
    h.engine->restart_fails = true;
    die();
    EXPECT_EQ(a->model.engine.state, State::Failed);
    EXPECT_EQ(a->model.engine.message, "couldn't restart Pyrvane's engine: no such program");

    for (auto state : {model::Uninstall::State::Removing, model::Uninstall::State::Partial}) {
        // A fresh Harness per state keeps each loop independent of the fixture's App and of the
        // previous iteration.
        Harness other;
        auto b = other.make();
        b->model.system.uninstall.state = state;
        other.engine->messages.push_back(pv::Error("gone"));
        b->update();
        EXPECT_EQ(other.engine->restarts, 0);
        EXPECT_EQ(other.engine->stops, 1);
        EXPECT_EQ(b->model.engine.state, State::Failed);
        EXPECT_EQ(b->model.engine.message, "gone");
    }
}

TEST_F(AppDeath, EventsBeforeTheErrorComeFirst) {
    // A routine result queued before the death is handled as the old engine's;
    // the new engine's hello after it, in the same frame, makes it ready.
    h.engine->messages.push_back(hello());
    h.engine->messages.push_back(pv::Error("gone"));
    h.engine->messages.push_back(hello());
    a->update();
    // Two hellos and an error in one frame still give exactly one restart.
    EXPECT_EQ(h.engine->restarts, 1);
    EXPECT_TRUE(a->engine_ready);
    EXPECT_EQ(a->model.engine.state, State::Ready);
}

// While the installed agents are unknown, a queued ask task waits. 20 s after the time stored in
// it, it is dropped unrun and the turn with its id, 7, gets a task_problem. At 19 999 ms it is
// still queued; at 20 000 ms it is gone. Once installed is set, the next frame runs it and clears
// the queue.
TEST(AppTimers, PendingAskTaskWaitsTwentySeconds) {
    Harness h;
    auto a = h.make();
    model::AssistantTurn turn;
    turn.id = 7;
    a->model.assistant.turns.push_back(turn);
    int started = 0;
    a->ask.queued_task = assistant::QueuedTask{7, h.clock->at, [&] { ++started; }};
    h.clock->advance(19999ms);
    a->update();
    EXPECT_TRUE(a->ask.queued_task);
    h.clock->advance(1ms);
    a->update();
    EXPECT_FALSE(a->ask.queued_task);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(
        a->model.assistant.turns[0].task_problem,
        std::optional<std::string>("Pyrvane couldn't check which agents this computer has, so nothing was "
                                   "started. Try again in a moment."));

    // Once the installed agents are known, the queued task starts.
    a->ask.queued_task = assistant::QueuedTask{7, h.clock->at, [&] { ++started; }};
    a->model.new_session.installed.emplace();
    a->update();
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(a->ask.queued_task);
}

// Archiving needs the turns to stay unchanged for 1 s. Each frame that sees a change takes a new
// copy and restarts the wait, so changes 900 ms apart never archive. After the last change nothing
// happens at 900 ms and one archive happens at 1000 ms. Later unchanged frames archive nothing
// more.
TEST(AppTimers, AskArchiveOneSecondAfterTheLastChange) {
    Harness h;
    auto a = h.make();
    int archived = 0;
    a->archive_conversation = [&](app::App&) { ++archived; };
    model::AssistantTurn turn;
    turn.id = 1;
    turn.question = "q";
    for (int i = 0; i < 5; ++i) {  // keeps changing: never archived
        turn.answer += "x";
        a->model.assistant.turns = {turn};
        a->update();
        h.clock->advance(900ms);
    }
    EXPECT_EQ(archived, 0);
    a->update();  // the copy was taken 900 ms ago
    EXPECT_EQ(archived, 0);
    h.clock->advance(100ms);
    a->update();
    EXPECT_EQ(archived, 1);
    h.clock->advance(5s);
    a->update();
    EXPECT_EQ(archived, 1);
}

// The first automatic check needs strictly more than 30 s: none at 30 000 ms, one at 30 001 ms.
// With the preference off there is none even at 60 s. In the follow-up, the first check runs at 31
// s. The next comes exactly 24 h after it, once check_running has been cleared by hand.
TEST(AppTimers, FirstAutomaticUpdateCheckAfterThirtySeconds) {
    struct Case {
        bool preference;
        std::chrono::milliseconds at;
        int checks;
    };
    const Case cases[] = {{true, 30000ms, 0}, {true, 30001ms, 1}, {false, 60000ms, 0}};
    for (const auto& c : cases) {
        Harness h;
        // The state file sets only automatic_updates, so the preference is the one thing that
        // varies.
        write_roaming(
            h, "pyrvane-state.json",
            std::string(R"({"prefs":{"automatic_updates":)") + (c.preference ? "true" : "false") + "}}");
        auto a = h.make();
        h.clock->advance(c.at);
        a->update();
        a->update();  // the running check holds the next one back
        EXPECT_EQ(h.services->update_checks, c.checks);
    }
    // A day later, once the first check has finished, the next one.
    Harness h;
    auto a = h.make();
    h.clock->advance(31s);
    a->update();
    a->updates.check_running = false;
    h.clock->advance(std::chrono::hours(24) - 1ms);
    a->update();
    EXPECT_EQ(h.services->update_checks, 1);
    h.clock->advance(1ms);
    a->update();
    EXPECT_EQ(h.services->update_checks, 2);
}

// An installed update restarts into the new program only on an idle frame. Each busy condition
// holds it back, and the first idle frame restarts into that path and requests quit. When starting
// the new program fails, the app keeps running and the failure shows as a toast.
TEST(AppTimers, UpdateRestartWaitsForIdle) {
    struct Case {
        const char* name;
        void (*busy)(app::App&);
    };
    const Case cases[] = {
        {"panel open", [](app::App& a) { a.model.panel = model::View::Inbox; }},
        {"pill expanded", [](app::App& a) { a.model.pill_expanded = true; }},
        {"dictating", [](app::App& a) { a.dictation.recording = true; }},
        {"preparing dictation", [](app::App& a) { a.dictation.preparing = true; }},
        {"point and ask open",
         [](app::App& a) { a.model.point_ask.phase = model::PointAskPhase::Selecting; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto a = h.make();
        a->updates.installed = "/opt/new/vesmark-pyrvane";
        c.busy(*a);
        a->update();
        EXPECT_TRUE(h.services->restarts_into.empty());
        // Idle again: the restart happens in the next frame.
        a->model.panel.reset();
        a->model.pill_expanded = false;
        // Resetting the whole dictation struct clears both recording and preparing.
        a->dictation = {};
        a->model.point_ask.phase = model::PointAskPhase::Closed;
        a->update();
        EXPECT_EQ(h.services->restarts_into, std::vector<std::string>{"/opt/new/vesmark-pyrvane"});
        EXPECT_TRUE(a->quit_requested());
    }
    Harness h;
    h.services->restart_fails = true;
    auto a = h.make();
    a->updates.installed = "/opt/new/vesmark-pyrvane";
    a->update();
    EXPECT_FALSE(a->quit_requested());
    ASSERT_TRUE(a->model.toast);
    EXPECT_EQ(a->model.toast->text, "Update failed: couldn't start the new version: not a program");
}

// The frame wait is 250 ms when idle. It is 16 ms while dragging, snapping or hovered, and shortly
// after the panel opens: 100 ms after opening still counts, 120 ms does not. The value checked is
// the last wait the toolkit fake was given.
TEST(AppTimers, NextFrame) {
    struct Case {
        const char* name;
        void (*set)(app::App&);
        std::chrono::milliseconds want;
    };
    const Case cases[] = {
        {"idle", [](app::App&) {}, 250ms},
        {"dragging", [](app::App& a) { a.pill_dragging = true; }, 16ms},
        {"snapping", [](app::App& a) { a.pill_animating = true; }, 16ms},
        {"hovered", [](app::App& a) { a.pill_hovered = true; }, 16ms},
        {"panel just opened", [](app::App& a) { a.panel_opened_at = a.clock().now() - 100ms; }, 16ms},
        {"panel open a while", [](app::App& a) { a.panel_opened_at = a.clock().now() - 120ms; }, 250ms},
    };
    for (const auto& c : cases) {
        Harness h;
        auto a = h.make();
        c.set(*a);
        a->update();
        ASSERT_FALSE(h.toolkit->waits.empty());
        EXPECT_EQ(h.toolkit->waits.back(), c.want) << c.name;
    }
}

TEST(AppWorkers, APostWakesAFrameAndNoticesShow) {
    Harness h;
    auto a = h.make();
    int before = h.toolkit->repaints;
    // The sender is captured by value and the thread is joined, so the repaint count is final
    // before it is checked. The post repaints before any frame runs, and its Notice becomes a
    // toast on the next update.
    std::thread([sender = a->worker_sender()] {
        sender.send(app::WorkerMessage::Notice{"from a thread"});
    }).join();
    EXPECT_EQ(h.toolkit->repaints, before + 1);
    a->update();
    ASSERT_TRUE(a->model.toast);
    EXPECT_EQ(a->model.toast->text, "from a thread");

    // Once the App is gone a post fails and wakes nothing.
    auto sender = a->worker_sender();
    a.reset();
    EXPECT_FALSE(sender.send(app::WorkerMessage::Notice{"late"}));
}

}  // namespace
