// The panel's view, the activation words, the tray menu, the waiting
// activation of the frame and the debug lines of these operations.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "app/activation.h"
#include "app/app.h"
#include "app/report_helpers.h"
#include "app_support.h"
#include "common/json/reader.h"
#include "support/temp_dir.h"

namespace {

using app_test::Harness;
using app_test::hello;
using pv::json::Value;
using View = model::View;
using namespace std::chrono_literals;

// Parses an engine event. On bad JSON it records a failure and returns an empty Value, so the test
// goes on and fails at its own checks.
Value ev(std::string_view text) {
    auto parsed = pv::json::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? std::move(*parsed) : Value();
}

// Standard error, captured while the object lives, with PYRVANE_DEBUG set.
class DebugCapture {
public:
    // stderr is flushed before the swap so output buffered earlier lands on the real stream and
    // not in the capture. The saved descriptor lets restore put stderr back.
    DebugCapture() {
        ::setenv("PYRVANE_DEBUG", "1", 1);
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        file_ = std::tmpfile();
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    // Restores stderr if text() never did, then closes the temporary file.
    ~DebugCapture() {
        restore();
        std::fclose(file_);
    }
    // Restores first, so everything written is flushed into the file and later output goes back to
    // the real stderr. The file is then read from its start; a second call reads the same content.
    std::string text() {
        restore();
        std::string out;
        std::rewind(file_);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
        return out;
    }

private:
    // saved_ is reset to -1 so restore runs at most once. The flush before dup2 pushes buffered
    // lines into the file. PYRVANE_DEBUG is unset, not returned to any earlier value.
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
        ::unsetenv("PYRVANE_DEBUG");
    }
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

// An app past the engine's hello with one agent, a1, and computer use off. The engine's lines are
// cleared so each test sees only what it sends itself.
std::unique_ptr<app::App> ready(Harness& h) {
    auto a = h.make();
    a->model.prefs.computer_use = false;
    a->handle_engine_event(hello());
    a->handle_engine_event(
        ev(R"({"type":"snapshot","agents":[{"id":"a1","kind":"claude","handle":"ada"}]})"));
    h.engine->lines.clear();
    return a;
}

TEST(PanelViews, SettingTheShownViewDoesNothing) {
    Harness h;
    auto a = ready(h);
    a->model.launch_preview = model::LaunchPreview{"claude", "go", "/p", {}};
    // Closing a panel that is already closed changes nothing, so the preview stays. Only the real
    // close further down drops it.
    a->set_view(std::nullopt);
    EXPECT_TRUE(a->model.launch_preview);
    DebugCapture capture;
    a->set_view(View::Inbox);
    // Setting the view already shown writes no debug line; the check below for "Some(Inbox) ->
    // Some(Inbox)" proves it.
    a->set_view(View::Inbox);
    a->set_view(std::nullopt);
    std::string lines = capture.text();
    EXPECT_FALSE(a->model.launch_preview);
    EXPECT_NE(lines.find("s: panel None -> Some(Inbox)\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("s: panel Some(Inbox) -> None\n"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("Some(Inbox) -> Some(Inbox)"), std::string::npos) << lines;
    // "pyrvane", a blank, the seconds in 8 places with 2 decimals, "s: ".
    std::size_t at = lines.find("s: panel None -> Some(Inbox)");
    std::size_t start = lines.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    // That is 8 characters for "pyrvane " plus 8 for the seconds. For example, "pyrvane     5.00s:
    // panel" puts the '.' three characters before "s: ".
    EXPECT_EQ(at - start, 16u) << lines;
    EXPECT_EQ(lines.substr(start, 8), "pyrvane ") << lines;
    EXPECT_EQ(lines[at - 3], '.') << lines;
}

TEST(PanelViews, LeavingShowMeStopsIt) {
    struct Case {
        std::optional<View> next;
        bool stopped;
    };
    // Leaving Show me for another view, or closing the panel, stops the run: the run id is cleared
    // and show.stop is sent with it. Setting Show me again keeps the run and sends nothing.
    const Case cases[] = {{View::Inbox, true}, {std::nullopt, true}, {View::ShowMe, false}};
    for (const auto& c : cases) {
        Harness h;
        auto a = ready(h);
        a->model.panel = View::ShowMe;
        a->show_me.run_id = "run-2";
        a->set_view(c.next);
        EXPECT_EQ(a->model.panel, c.next);
        EXPECT_EQ(!a->show_me.run_id, c.stopped);
        std::vector<std::string> expected;
        if (c.stopped) expected.push_back(R"({"runId":"run-2","type":"show.stop"})");
        EXPECT_EQ(h.engine->lines, expected);
    }
}

TEST(PanelViews, ClosingThePanelDropsTheDictationOffer) {
    Harness h;
    auto a = ready(h);
    a->model.panel = View::Assistant;
    a->model.dictation_offer = model::DictationOffer{"whisper-cli is missing", false, {}};
    // Switching views keeps the offer; only closing the panel drops it.
    a->set_view(View::Inbox);
    EXPECT_TRUE(a->model.dictation_offer);
    a->set_view(std::nullopt);
    EXPECT_FALSE(a->model.dictation_offer);
}

TEST(PanelViews, ChatHistoryWithoutAChatOnlyNotesTheTime) {
    Harness h;
    auto a = ready(h);
    // The clock is moved so the stamped time is clearly the one taken by this call.
    h.clock->advance(5s);
    a->request_chat_history();
    EXPECT_EQ(a->history_requested_at, h.clock->at);
    // With no chat open there is nothing to ask for: no engine line is sent and nothing is left
    // pending.
    EXPECT_TRUE(h.engine->lines.empty());
    EXPECT_TRUE(a->pending.empty());
}

TEST(Activation, WordTable) {
    struct Case {
        const char* word;
        bool show_pill;
        const char* action;  // the kind's name, or "" for none
    };
    // Words match exactly: a capital letter or a trailing blank matches nothing, and neither does
    // the empty word. An agent's id opens that agent. show_pill tells whether the word also brings
    // up the pill.
    const Case cases[] = {
        {"show", true, ""},
        {"compact", true, ""},
        {"inbox", true, "SetView"},
        {"agents", true, "SetView"},
        {"connections", true, "SetView"},
        {"ask", true, "Compose"},
        {"compose", true, "Compose"},
        {"new", true, "OpenNewSession"},
        {"capture", false, "StartPointAsk"},
        {"settings", false, "OpenSettings"},
        {"updates", false, "UpdateNow"},
        {"report", false, "ReportProblem"},
        {"logs", false, "SendLogs"},
        {"help", false, "ShowWelcome"},
        {"welcome", false, "ShowWelcome"},
        {"quit", false, "Quit"},
        {"a1", true, "OpenAgent"},
        {"Inbox", false, ""},
        {"", false, ""},
        {"inbox ", false, ""},
    };
    std::vector<model::Agent> agents(1);
    agents[0].id = "a1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        app::Activation activation = app::activation_for(c.word, agents);
        EXPECT_EQ(activation.show_pill, c.show_pill);
        EXPECT_EQ(activation.action ? std::string(app::kind_name(*activation.action)) : std::string(),
                  c.action);
    }
    auto connections = app::activation_for("connections", agents);
    EXPECT_EQ(std::get<app::Action::SetView>(connections.action->v).view, View::Vesmark);
}

TEST(Activation, WordsOnTheApp) {
    Harness h;
    auto a = ready(h);
    // "Inbox" with a capital letter is no word: the pill stays hidden and no panel opens.
    a->pill_hidden = true;
    a->handle_activation("Inbox");
    EXPECT_TRUE(a->pill_hidden);
    EXPECT_FALSE(a->model.panel);
    a->handle_activation("show");
    EXPECT_FALSE(a->pill_hidden);
    EXPECT_FALSE(a->model.panel);
    a->handle_activation("inbox");
    EXPECT_EQ(a->model.panel, View::Inbox);
    a->handle_activation("ask");
    EXPECT_EQ(a->model.panel, View::Assistant);
    // compose_focus goes up by one on each ask or compose activation, 1 and then 2.
    EXPECT_EQ(a->model.compose_focus, 1u);
    a->handle_activation("compose");
    EXPECT_EQ(a->model.compose_focus, 2u);
    a->handle_activation("a1");
    ASSERT_TRUE(a->model.chat);
    EXPECT_EQ(a->model.chat->agent_id, "a1");
    // Opening the agent's chat asks the engine for its history under request id shell-1.
    EXPECT_EQ(h.engine->lines,
              (std::vector<std::string>{R"({"agentId":"a1","requestId":"shell-1","type":"history"})"}));

    // Hiding the pill also closes the panel. The tray's seventh item flips between Show and Hide
    // to match.
    a->handle_activation("toggle-pill");
    EXPECT_TRUE(a->pill_hidden);
    EXPECT_FALSE(a->model.panel);
    EXPECT_EQ(a->tray_menu[6].first, "Show Pyrvane");
    a->handle_activation("toggle-pill");
    EXPECT_FALSE(a->pill_hidden);
    EXPECT_EQ(a->tray_menu[6].first, "Hide Pyrvane");

    a->handle_activation("report");
    // The report opens a mailto link through the services, and a toast names the support address.
    ASSERT_EQ(h.services->opened_paths.size(), 1u);
    EXPECT_EQ(h.services->opened_paths[0].rfind("mailto:", 0), 0u);
    ASSERT_TRUE(a->model.toast);
    EXPECT_EQ(a->model.toast->text, "Write to " + std::string(app::kSupportAddress) + " about the problem.");

    a->handle_activation("quit");
    EXPECT_TRUE(a->quit_requested());
}

TEST(Activation, PointPressAndRelease) {
    struct Case {
        const char* name;
        bool press;
        std::chrono::milliseconds held;
        bool armed;  // the capture, when it starts, dictates
    };
    // Every press arms the hold when released, whether it is held 300 ms, exactly 350 ms or a full
    // second. A release with no press before it arms nothing.
    const Case cases[] = {
        {"release without press", false, 400ms, false}, {"short press", true, 300ms, true},
        {"350 ms exactly", true, 350ms, true},          {"long press", true, 400ms, true},
        {"a whole second", true, 1000ms, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto a = ready(h);
        a->model.panel = View::Agents;
        if (c.press) a->handle_activation("point-press");
        if (c.press) {
            // The press closes the panel and stamps the capture's start with the clock's time.
            EXPECT_FALSE(a->model.panel);
            EXPECT_EQ(a->point_ask.start_at, h.clock->at);
        }
        h.clock->advance(c.held);
        a->handle_activation("point-release");
        // Before the capture starts nothing records, so a release stops
        // nothing and starts nothing.
        EXPECT_EQ(a->point_ask.hold_armed, c.armed);
        EXPECT_FALSE(a->dictation.recorder);
        EXPECT_FALSE(a->model.dictation_offer);
        EXPECT_FALSE(a->model.toast);
        // The release clears the press time in every row.
        EXPECT_FALSE(a->point_ask.pressed_at);
    }
}

TEST(Activation, PointPressByPhase) {
    Harness h;
    auto a = ready(h);
    a->model.point_ask.phase = model::PointAskPhase::Selecting;
    a->model.panel = View::Agents;
    // While selecting, a press is ignored: the panel stays, and no press time or toast appears.
    a->handle_activation("point-press");
    EXPECT_EQ(a->model.panel, View::Agents);
    EXPECT_FALSE(a->point_ask.pressed_at);
    EXPECT_FALSE(a->model.toast);
    a->model.point_ask.phase = model::PointAskPhase::Card;
    a->handle_activation("point-press");
    // Dictation into the card starts: a recording, or the offer in the card
    // where the speech program is missing.
    EXPECT_TRUE(a->dictation.recorder || (a->model.dictation_offer && a->model.dictation_offer->point_ask) ||
                a->model.toast);
    EXPECT_EQ(a->point_ask.pressed_at, h.clock->at);
    // Ends whatever dictation the card press started, so no recording outlives the test.
    a->cancel_dictation();
}

TEST(Activation, WaitsForTheInstalledAgents) {
    Harness h;
    // An app started with the "agents" activation holds it as pending until the engine reports the
    // installed agents. Only then does it open Agents and log the activation.
    auto a = h.make("agents");
    a->model.prefs.computer_use = false;
    a->handle_engine_event(hello());
    a->update();
    EXPECT_FALSE(a->model.panel);
    EXPECT_EQ(a->pending_activation, "agents");
    h.engine->messages.push_back(ev(R"({"type":"installed","installed":{"kinds":["claude"]}})"));
    DebugCapture capture;
    a->update();
    std::string lines = capture.text();
    EXPECT_EQ(a->model.panel, View::Agents);
    EXPECT_FALSE(a->pending_activation);
    EXPECT_NE(lines.find("s: activate agents\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("s: panel None -> Some(Agents)\n"), std::string::npos) << lines;
}

TEST(TrayMenu, ItemsAndUpdates) {
    app::TrayMenuState state;
    state.waiting = 2;
    state.agents = 5;
    state.point_ask_hotkey = "none";
    state.message_hotkey = "ctrl+alt+space";
    auto items = app::tray_menu_items(state);
    // Fourteen items, where the empty pairs are separators. A hotkey of "none" adds no label,
    // while a set hotkey is appended after four spaces in display form.
    ASSERT_EQ(items.size(), 14u);
    std::vector<app::TrayItem> expected = {
        {"Waiting (2)", "inbox"},
        {"Agents (5)", "agents"},
        {"New Session or Task\u2026", "new"},
        {"Point & Ask\u2026", "capture"},
        {"Message an Agent\u2026    Ctrl+Alt+Space", "compose"},
        {"", ""},
        {"Hide Pyrvane", "toggle-pill"},
        {"Settings\u2026", "settings"},
        {"", ""},
        {"Report a Problem\u2026", "report"},
        {"Send Logs\u2026", "logs"},
        {"Welcome Guide", "welcome"},
        {"", ""},
        {"Quit Vesmark Pyrvane", "quit"},
    };
    EXPECT_EQ(items, expected);
    EXPECT_EQ(items[3].first, "Point & Ask\xE2\x80\xA6");

    state.update_available = true;
    state.pill_hidden = true;
    state.point_ask_hotkey = "ctrl+alt+p";
    items = app::tray_menu_items(state);
    // An available update adds "Check for Updates" at index 8, making 15 items. A hidden pill
    // changes the toggle to "Show Pyrvane".
    ASSERT_EQ(items.size(), 15u);
    EXPECT_EQ(items[3].first, "Point & Ask\u2026    Ctrl+Alt+P");
    EXPECT_EQ(items[6].first, "Show Pyrvane");
    EXPECT_EQ(items[8], (app::TrayItem{"Check for Updates\u2026", "updates"}));
    EXPECT_EQ(app::hotkey_label("ctrl+alt+space"), "Ctrl+Alt+Space");
    EXPECT_EQ(app::hotkey_label("none"), "None");
}

TEST(TrayMenu, HandedToTheTrayOnlyWhenItChanges) {
    Harness h;
    auto a = ready(h);
    // The menu is handed to the tray once at start-up. After that, a menu is handed over only on
    // an update that changes it: the second update right after the first adds nothing.
    ASSERT_EQ(h.services->tray_menus.size(), 1u);  // at start-up
    EXPECT_EQ(h.services->tray_menus[0][1].first, "Agents (0)");
    a->update();  // the agent of ready()'s snapshot
    a->update();
    ASSERT_EQ(h.services->tray_menus.size(), 2u);
    EXPECT_EQ(h.services->tray_menus[1][1].first, "Agents (1)");
    h.engine->messages.push_back(
        ev(R"({"type":"snapshot","agents":[{"id":"a1","kind":"claude","handle":"ada"},
        {"id":"a2","kind":"codex","handle":"bo"}]})"));
    a->update();
    ASSERT_EQ(h.services->tray_menus.size(), 3u);
    EXPECT_EQ(h.services->tray_menus[2][1].first, "Agents (2)");
    a->model.system.update = model::UpdateInfo{"0.7.0", true};
    a->update();
    ASSERT_EQ(h.services->tray_menus.size(), 4u);
    EXPECT_EQ(h.services->tray_menus[3].size(), 15u);
}

TEST(Welcome, ShownOnceAndFinished) {
    Harness h;
    auto a = ready(h);
    // Showing step 7 opens the welcome and records step 3; the later 0 does not move it back.
    a->note_welcome_shown(7);
    EXPECT_TRUE(a->welcome_open);
    EXPECT_EQ(a->ui.welcome_step, 3u);
    a->note_welcome_shown(0);
    EXPECT_EQ(a->ui.welcome_step, 3u);
    a->finish_welcome();
    EXPECT_FALSE(a->welcome_open);
    EXPECT_TRUE(a->model.prefs.welcomed);
    // Finishing closes the welcome, marks the user welcomed and writes the state file in the
    // roaming folder.
    EXPECT_TRUE(std::filesystem::exists(h.roaming() / "pyrvane-state.json"));
    a->handle_activation("help");
    EXPECT_TRUE(a->welcome_open);
    // "help" reopens the welcome from its first step.
    EXPECT_EQ(a->ui.welcome_step, 0u);
}

}  // namespace
