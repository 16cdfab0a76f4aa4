// The Settings groups, each drawn in its group frame: what they show for a
// view model and the action each click appends.
#include <gtest/gtest.h>

#include "model/prefs.h"
#include "settings_support.h"
#include "ui/settings/frame.h"
#include "ui/settings/groups.h"

namespace {

using model::HookState;
using settings_test::Screen;

// Wraps one group-drawing function in settings::group under the fixed title "Group" on a 480 by
// 1400 screen, so each test sees the group inside its frame. The lambda copies the function
// pointer because the Screen outlives this call.
Screen body(void (*draw)(ui::ScreenContext&)) {
    return Screen({480, 1400},
                  [draw](ui::ScreenContext& ctx) { settings::group("Group", [&] { draw(ctx); }); });
}

// Returns the prefs of the newest ApplyPrefs action, or null when none was appended. The pointer
// points into s.actions, so it is only good until that list is cleared or grows; the tests call
// this again after each click.
const model::Prefs* applied(const Screen& s) {
    const auto* a = s.last<app::Action::ApplyPrefs>();
    return a ? &a->prefs : nullptr;
}

// [SECTION] General and agents
TEST(SettingsGroups, GeneralSwitchesAndPickers) {
    // Checks the general group's captions for stored values, then that each switch or picker
    // appends one ApplyPrefs carrying the edited copy.
    Screen s = body(settings::general_group);
    // The stored hotkey "none" must be drawn with the caption None once settle's four frames have
    // run.
    s.m.prefs.message_hotkey = "none";
    s.settle();
    EXPECT_TRUE(s.has("None")) << "a \"none\" hotkey reads None";
    EXPECT_TRUE(s.has("Right edge"));
    EXPECT_TRUE(s.has("Ctrl+Alt+P"));
    // The click appends prefs with open_at_login set while the other fields, here the "none"
    // hotkey, keep their stored values.
    s.click("Open at login");
    ASSERT_NE(applied(s), nullptr);
    EXPECT_TRUE(applied(s)->open_at_login);
    EXPECT_EQ(applied(s)->message_hotkey, "none");
    // Cleared so the edge checks below count only what the picker appends.
    s.actions.clear();
    // Choosing the stored edge appends nothing; the other one its change.
    s.click("Pyrvane position");
    // One more frame after opening the picker, so its items have nodes before they are clicked by
    // label.
    s.frame();
    s.click("Right edge");
    EXPECT_TRUE(s.actions.empty());
    s.click("Pyrvane position");
    s.frame();
    s.click("Left edge");
    ASSERT_NE(applied(s), nullptr);
    EXPECT_EQ(applied(s)->edge, model::Edge::Left);
    // Exactly one action: opening the picker appends nothing, only the choice does.
    EXPECT_EQ(s.actions.size(), 1u);
}

TEST(SettingsGroups, AgentKindsAndMutedList) {
    // edge_option maps a stored edge string to its caption. The match is case-sensitive, so an
    // unrecognised spelling like "Left" falls back to Right edge.
    EXPECT_EQ(settings::edge_option("left"), "Left edge");
    EXPECT_EQ(settings::edge_option("Left"), "Right edge");
    Screen s = body(settings::agent_kinds_group);
    // The list holds a duplicated id and an id with no row, so both the row count and the unmute
    // rule are tested.
    s.m.prefs.muted = {"codex", "unknown-kind", "codex"};
    s.settle();
    // Counting checkbox nodes gives exactly one per kAgentKindRows entry: neither the unknown id
    // nor the duplicate adds a switch.
    std::size_t switches = 0;
    for (const auto& n : s.gui.accessibility().nodes()) switches += n.role == a11y::Role::CheckBox;
    EXPECT_EQ(switches, settings::kAgentKindRows.size()) << "no row for an unknown id";
    // The switches show a kind as enabled, so a muted kind reads unchecked and an unmuted one
    // reads checked.
    EXPECT_EQ(s.node("Codex")->checked, std::optional<bool>(false));
    EXPECT_EQ(s.node("Claude Code")->checked, std::optional<bool>(true));
    // Unmuting filters every copy of the id. Trace: the doubled id is dropped twice from the
    // three-entry list, leaving the unknown id alone.
    s.click("Codex");
    ASSERT_NE(applied(s), nullptr);
    EXPECT_EQ(applied(s)->muted, std::vector<std::string>{"unknown-kind"})
        << "both copies go, the unknown id stays";
    // The click only appended an action, so s.m.prefs still holds the original three-entry list.
    s.actions.clear();
    // Muting appends the new id to that untouched list, keeping the duplicate and the unknown id
    // in their order.
    s.click("Muse");
    ASSERT_NE(applied(s), nullptr);
    EXPECT_EQ(applied(s)->muted, (std::vector<std::string>{"codex", "unknown-kind", "codex", "muse"}));
    // Called directly with mute true on an id already muted: all copies are removed, then one is
    // appended. Trace: {codex, unknown-kind, codex} becomes {unknown-kind}, then {unknown-kind,
    // codex}.
    EXPECT_EQ(settings::with_muted(s.m.prefs, "codex", true).muted,
              (std::vector<std::string>{"unknown-kind", "codex"}));
}

TEST(SettingsGroups, HooksButtonsAndStates) {
    // One hooks case: per-agent hook states keyed by id, the expected button captions, and the
    // status words for the two agents.
    struct Case {
        std::map<std::string, HookState> hooks;
        std::vector<std::string> buttons;  // rightmost first
        const char* claude;
        const char* codex;
    };
    // None on gives a single Turn On. One on offers Turn On for Both plus Turn Off. Both on leave
    // only Turn Off. Any NeedsUpdate puts Update first. An id other than the two agents counts as
    // nothing installed.
    const Case cases[] = {
        {{}, {"Turn On"}, "Off", "Off"},
        {{{"claude", HookState::On}}, {"Turn On for Both", "Turn Off"}, "On", "Off"},
        {{{"codex", HookState::On}}, {"Turn On for Both", "Turn Off"}, "Off", "On"},
        {{{"claude", HookState::On}, {"codex", HookState::On}}, {"Turn Off"}, "On", "On"},
        {{{"claude", HookState::NeedsUpdate}}, {"Update", "Turn Off"}, "Needs update", "Off"},
        {{{"claude", HookState::On}, {"codex", HookState::NeedsUpdate}},
         {"Update", "Turn Off"},
         "On",
         "Needs update"},
        {{{"gemini", HookState::On}}, {"Turn On"}, "Off", "Off"},
    };
    for (const Case& c : cases) {
        // Labels a failing case with its first caption and both status words.
        SCOPED_TRACE(c.buttons.front() + " " + c.claude + " " + c.codex);
        std::vector<std::string> captions;
        // hooks_buttons is checked as a plain function before the same captions are looked for on
        // screen.
        for (const auto& b : settings::hooks_buttons(c.hooks)) captions.push_back(b.caption);
        EXPECT_EQ(captions, c.buttons);
        Screen s = body(settings::agent_hooks_group);
        s.m.system.hooks = c.hooks;
        s.settle();
        EXPECT_TRUE(s.has(std::string("Claude Code: ") + c.claude));
        EXPECT_TRUE(s.has(std::string("Codex: ") + c.codex));
        // Each button must end left of where the previous one began. Starting from a huge x, this
        // proves right-to-left order with no overlap.
        float last_x = 1e9f;
        for (const std::string& b : c.buttons) {
            const a11y::Node* n = s.node(b);
            ASSERT_NE(n, nullptr) << b;
            EXPECT_TRUE(n->enabled);
            EXPECT_LT(n->rect.Max.x, last_x) << "laid out from the right";
            last_x = n->rect.Min.x;
        }
        // The first caption installs unless it is Turn Off. Every case with two buttons has Turn
        // Off second, so the second click must uninstall.
        s.click(c.buttons.front());
        ASSERT_NE(s.last<app::Action::SetHooks>(), nullptr);
        EXPECT_EQ(s.last<app::Action::SetHooks>()->install, c.buttons.front() != "Turn Off");
        if (c.buttons.size() > 1) {
            s.click(c.buttons[1]);
            EXPECT_FALSE(s.last<app::Action::SetHooks>()->install);
        }
    }
}

TEST(SettingsGroups, HooksBusyAndError) {
    // Combines a busy install with a stored error, to check that both are drawn at once.
    Screen s = body(settings::agent_hooks_group);
    s.m.system.hooks = {{"claude", HookState::NeedsUpdate}};
    s.m.system.hooks_busy = true;
    s.m.system.hooks_error = "hooks install failed: no engine";
    s.settle();
    // While busy, every hook button is still drawn but disabled.
    for (const char* b : {"Update", "Turn Off"}) {
        ASSERT_TRUE(s.has(b));
        EXPECT_FALSE(s.node(b)->enabled) << b;
    }
    // A click on the disabled Update button appends nothing.
    s.click("Update");
    EXPECT_TRUE(s.actions.empty());
    EXPECT_TRUE(s.has("hooks install failed: no engine"));
    // The error row shows only while hooks_error holds a value; after reset and redraw it is gone.
    s.m.system.hooks_error.reset();
    s.settle();
    EXPECT_FALSE(s.has("hooks install failed: no engine"));
}

// [SECTION] Sessions, notifications, updates
TEST(SettingsGroups, DriverNoteSuffixes) {
    // The note with the feature off and no status is the base. Every case expects that base plus a
    // suffix, so the leading text never varies.
    const std::string base(settings::driver_note(false, std::nullopt));
    // Builds an optional ComputerStatus from a status word, message and version.
    auto status = [](std::string word, std::optional<std::string> message,
                     std::optional<std::string> version) {
        model::ComputerStatus c;
        c.status = std::move(word);
        c.message = std::move(message);
        c.version = std::move(version);
        return std::optional<model::ComputerStatus>(c);
    };
    struct Case {
        bool on;
        std::optional<model::ComputerStatus> computer;
        std::string suffix;
    };
    // The suffix depends on the exact status word. "ready" appends the version in parentheses,
    // even when it is empty. "Ready", "starting" and a missing status add nothing. "failed" quotes
    // the message, or "unknown error" when there is none, dropping a trailing period. The
    // not-installed message stands alone.
    const Case cases[] = {
        {true, status("ready", {}, "0.3.1"), " Ready (Cua Driver 0.3.1)."},
        {true, status("ready", {}, {}), " Ready (Cua Driver )."},
        {true, status("Ready", {}, "0.3.1"), ""},
        {true, status("failed", "port in use", {}),
         " Cua Driver didn't start: port in use. Switch it off and on to try again."},
        {true, status("failed", {}, {}),
         " Cua Driver didn't start: unknown error. Switch it off and on to try again."},
        {true, status("failed", "no answer in time.", {}),
         " Cua Driver didn't start: no answer in time. Switch it off and on to try again."},
        // Where no driver can be had there is nothing to switch off and on.
        {true, status("failed", "Cua Driver isn't installed on this computer.", {}),
         " Cua Driver isn't installed on this computer."},
        {true, status("installing", {}, {}), " Downloading Cua Driver\u2026"},
        {true, status("starting", {}, {}), ""},
        {true, std::nullopt, ""},
        {false, status("ready", {}, "0.3.1"), ""},
        {false, status("failed", {}, {}), ""},
    };
    // With the feature off, every status yields the bare base.
    for (const Case& c : cases) EXPECT_EQ(settings::driver_note(c.on, c.computer), base + c.suffix);
}

// Computer use wanted where no driver can be had: the switch shows it off
// and cannot be flipped; with a driver that failed it still can.
TEST(SettingsGroups, ComputerUseSwitchShowsWhatHolds) {
    // One message begins with the not-installed wording and the other does not; computer_use stays
    // true in both.
    for (const char* message : {"Cua Driver isn't installed on this computer.", "port in use"}) {
        SCOPED_TRACE(message);
        Screen s = body(settings::sessions_group);
        s.m.prefs.computer_use = true;
        s.m.computer = model::ComputerStatus{};
        s.m.computer->status = "failed";
        s.m.computer->message = message;
        s.settle();
        // Only the not-installed prefix turns the switch off and disables it. A driver that failed
        // to start leaves it checked and clickable.
        const bool missing = std::string_view(message).starts_with("Cua Driver isn't");
        const a11y::Node* sw = s.node("Let agents use this computer's apps");
        ASSERT_NE(sw, nullptr);
        EXPECT_EQ(sw->checked, !missing);
        EXPECT_EQ(sw->enabled, !missing);
    }
}

TEST(SettingsGroups, SessionSwitchesAndToolList) {
    Screen s = body(settings::sessions_group);
    s.settle();
    struct Case {
        const char* label;
        // A pointer to a bool member lets one loop match each switch's caption to its own Prefs
        // field.
        bool model::Prefs::*field;
    };
    for (const Case& c : {Case{"Include a screenshot of my screen when starting a session",
                               &model::Prefs::screenshot_new_sessions},
                          Case{"Show me on screen", &model::Prefs::show_me},
                          Case{"Let agents use this computer's apps", &model::Prefs::computer_use},
                          Case{"Ask before agents act", &model::Prefs::ask_first},
                          Case{"Connect new sessions to Vesmark Bus", &model::Prefs::bus_for_sessions},
                          Case{"Also give new sessions the list of tools on this computer",
                               &model::Prefs::toolkit_in_sessions}}) {
        // Cleared before each click so applied() sees only this switch's action.
        s.actions.clear();
        s.click(c.label);
        ASSERT_NE(applied(s), nullptr) << c.label;
        // The click leaves s.m.prefs unchanged, so the expected value is the negation of the
        // stored field.
        EXPECT_EQ(applied(s)->*c.field, !(s.m.prefs.*c.field)) << c.label;
    }
    s.actions.clear();
    // The two list buttons each append one action, in the order clicked.
    s.click("Open List");
    s.click("Refresh");
    ASSERT_EQ(s.actions.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<app::Action::OpenToolkitList>(s.actions[0].v));
    EXPECT_TRUE(std::holds_alternative<app::Action::RefreshToolkit>(s.actions[1].v));
    // The buttons share the note's line.
    EXPECT_LT(s.node("Open List")->rect.Min.y, s.node("Open List")->rect.Max.y);
}

TEST(SettingsGroups, NotificationsMatrix) {
    // The notifications switch, what the system reports about notifications, and which of the two
    // rows should show.
    struct Case {
        bool on;
        std::optional<bool> allowed;
        bool blocked_row;
        bool settings_row;
    };
    // Without a notification service the row says so, whatever the switch.
    const Case cases[] = {
        {false, false, true, false},       {true, false, true, false}, {true, true, false, true},
        {true, std::nullopt, false, true}, {false, true, false, true}, {false, std::nullopt, false, true},
    };
    // allowed false gives the blocked row and no settings button. True or unknown gives the
    // settings button instead.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.on) + " " + (c.allowed ? std::to_string(*c.allowed) : "none"));
        Screen s = body(settings::notifications_group);
        s.m.prefs.notifications = c.on;
        s.m.system.notifications_allowed = c.allowed;
        s.settle();
        EXPECT_EQ(s.has("No notification service found"), c.blocked_row);
        // Neither of these captions appears in any case.
        EXPECT_FALSE(s.has("Open System Settings\u2026"));
        EXPECT_FALSE(s.has("Off in System Settings"));
        EXPECT_EQ(s.has("Open Notification Settings\u2026"), c.settings_row);
        // The finished-turn switch is enabled only while notifications are on, and a click on it
        // appends ApplyPrefs only then.
        EXPECT_EQ(s.node("Also when an agent finishes its turn")->enabled, c.on);
        s.click("Also when an agent finishes its turn");
        EXPECT_EQ(s.count<app::Action::ApplyPrefs>(), c.on ? 1u : 0u);
        // The settings button is clicked only where it is shown, and appends one
        // OpenNotificationSettings.
        if (c.settings_row) {
            s.click("Open Notification Settings\u2026");
            EXPECT_EQ(s.count<app::Action::OpenNotificationSettings>(), 1u);
        }
    }
}

TEST(SettingsGroups, UpdateCaptionsAndNotes) {
    // error defaults to nullopt, so most cases leave it out.
    struct Case {
        bool checking;
        std::optional<model::UpdateInfo> update;
        const char* caption;
        bool enabled;
        std::optional<std::string> note;
        std::optional<std::string> error = std::nullopt;
    };
    // An error becomes the note whatever update holds. UpdateInfo with false reads up to date.
    // With true it gives Install Update and a note naming the version. Checking disables the
    // button and keeps that note. No info and no error give no note.
    const Case cases[] = {
        {false, std::nullopt, "Check for Updates\u2026", true, std::nullopt},
        {false, std::nullopt, "Check for Updates\u2026", true, "Couldn't reach the update site",
         "Couldn't reach the update site"},
        {false, model::UpdateInfo{"1.0.0", false}, "Check for Updates\u2026", true,
         "Update failed: checksum differs", "Update failed: checksum differs"},
        {false, model::UpdateInfo{"2.0.0", true}, "Install Update\u2026", true,
         "Version 2.0.0 is available."},
        {false, model::UpdateInfo{"1.0.0", false}, "Check for Updates\u2026", true, "You're up to date."},
        {true, model::UpdateInfo{"2.0.0", true}, "Checking\u2026", false, "Version 2.0.0 is available."},
        {true, std::nullopt, "Checking\u2026", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        Screen s = body(settings::updates_group);
        // A fixed version gives the version row known text.
        s.m.system.version = "1.0.0";
        s.m.system.checking_updates = c.checking;
        s.m.system.update = c.update;
        s.m.system.update_error = c.error;
        // update_note is checked as a plain function of the system model before anything is drawn.
        EXPECT_EQ(settings::update_note(s.m.system), c.note);
        s.settle();
        EXPECT_TRUE(s.has("Version 1.0.0"));
        ASSERT_TRUE(s.has(c.caption));
        EXPECT_EQ(s.node(c.caption)->enabled, c.enabled);
        if (c.note) {
            EXPECT_TRUE(s.has(*c.note));
        }
        // The check and install captions both append UpdateNow, and only when enabled, so the
        // Checking caption swallows the click.
        s.click(c.caption);
        EXPECT_EQ(s.count<app::Action::UpdateNow>(), c.enabled ? 1u : 0u);
    }
    // An empty version still draws.
    Screen s = body(settings::updates_group);
    s.settle();
    // A default model leaves the version empty, so the row reads "Version " with its trailing
    // space.
    EXPECT_TRUE(s.has("Version "));
}

TEST(SettingsGroups, UsageCountsAndHelp) {
    // The usage switch reads ctx.env rather than the model, so this screen sets usage_counts in
    // its own lambda on every frame and draws the group with no title.
    Screen usage({480, 400}, [](ui::ScreenContext& ctx) {
        ctx.env.usage_counts = true;
        settings::group(std::nullopt, [&] { settings::usage_counts_group(ctx); });
    });
    usage.settle();
    EXPECT_EQ(usage.node("Share usage counts")->checked, std::optional<bool>(true));
    // Clicking the checked switch appends SetUsageCounts with on false, the opposite of what it
    // showed.
    usage.click("Share usage counts");
    ASSERT_NE(usage.last<app::Action::SetUsageCounts>(), nullptr);
    EXPECT_FALSE(usage.last<app::Action::SetUsageCounts>()->on);

    Screen s = body(settings::help_group);
    s.settle();
    // No sending row while the model's logs field is left at its default.
    EXPECT_FALSE(s.has("Sending logs\u2026"));
    s.click("Report a Problem\u2026");
    s.click("Send Logs\u2026");
    s.click("Show Welcome Guide");
    s.click("vesmark.com");
    s.click("support@vesmark.com");
    // Five clicks append five actions in click order. The site link gains an https scheme and the
    // mail address a mailto scheme.
    ASSERT_EQ(s.actions.size(), 5u);
    EXPECT_TRUE(std::holds_alternative<app::Action::ReportProblem>(s.actions[0].v));
    EXPECT_TRUE(std::holds_alternative<app::Action::SendLogs>(s.actions[1].v));
    EXPECT_TRUE(std::holds_alternative<app::Action::ShowWelcome>(s.actions[2].v));
    EXPECT_EQ(std::get<app::Action::OpenLink>(s.actions[3].v).address, "https://vesmark.com");
    EXPECT_EQ(std::get<app::Action::OpenLink>(s.actions[4].v).address, "mailto:support@vesmark.com");
    // Once logs holds LogsSending, the text logs_report_text builds for that value is drawn.
    s.m.system.logs = model::LogsSending{};
    s.settle();
    EXPECT_TRUE(s.has(model::logs_report_text(model::LogsSending{})));
}

// [SECTION] Own AI key
TEST(SettingsGroups, OwnKeyStates) {
    using State = model::KeyStatus::State;
    // A key state, whether the editor is open, and captions that must and must not show.
    struct Case {
        State state;
        bool editing;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    };
    // Loading shows only the keyring note. Missing shows the provider choices and Save Key, and
    // editing adds Cancel. Unavailable keeps Save Key below the keyring message. Saved shows the
    // ending with Edit and Remove key, and editing a saved key swaps those for the editor.
    const Case cases[] = {
        {State::Loading, false, {"Reading the system keyring\u2026"}, {"Save Key", "Edit"}},
        {State::Missing, false, {"OpenAI", "Anthropic", "OpenRouter", "Save Key"}, {"Cancel", "Edit"}},
        {State::Missing, true, {"Save Key", "Cancel"}, {"Edit"}},
        {State::Unavailable,
         false,
         {"Pyrvane can't reach the system keyring (Secret Service), so it can't save or "
          "use "
          "your key. Unlock it and try again.",
          "Save Key"},
         {"Cancel"}},
        {State::Saved, false, {"OpenAI key \u2026abc", "Edit", "Remove key"}, {"Save Key"}},
        {State::Saved, true, {"Save Key", "Cancel"}, {"Edit", "Remove key"}},
    };
    for (const Case& c : cases) {
        // Packs state and editing into one label. For example, state value 4 with editing reads
        // 41.
        SCOPED_TRACE(static_cast<int>(c.state) * 10 + c.editing);
        Screen s = body(settings::own_key_group);
        // The model part is empty, so the saved row reads provider, "key" and ending with nothing
        // after.
        s.m.own_key.status = model::KeyStatus{c.state, model::Provider::OpenAi, "\u2026abc", ""};
        s.state.own_key_editing = c.editing;
        s.settle();
        for (const char* t : c.shown) EXPECT_TRUE(s.has(t)) << t;
        for (const char* t : c.hidden) EXPECT_FALSE(s.has(t)) << t;
        // The billing note is drawn in every state.
        EXPECT_TRUE(
            s.has("Your provider bills you for these questions. Pyrvane sends your key to Vesmark's server "
                  "only to pass each question on; it's never stored."));
    }
}

TEST(SettingsGroups, OwnKeySavedRow) {
    Screen s = body(settings::own_key_group);
    s.m.own_key.status =
        model::KeyStatus{model::KeyStatus::State::Saved, model::Provider::Anthropic, "\u2026xyz", "claude-x"};
    // Typed text left over from earlier editing.
    s.state.own_key_text = "left over";
    s.settle();
    // The saved row joins provider, ending and model, with a middle dot before the model.
    EXPECT_TRUE(s.has("Anthropic key \u2026xyz \u00b7 claude-x"));
    EXPECT_TRUE(s.state.own_key_text.empty()) << "no typed key stays once the key is saved";
    // Edit opens the editor and copies the saved provider and model into UiState, so the editor
    // starts from them.
    s.click("Edit");
    EXPECT_TRUE(s.state.own_key_editing);
    EXPECT_EQ(s.state.own_key_provider, model::Provider::Anthropic);
    EXPECT_EQ(s.state.own_key_model, "claude-x");
    // With the editor closed and the key busy, both saved-row buttons disable.
    s.state.own_key_editing = false;
    s.m.own_key.busy = true;
    s.settle();
    EXPECT_FALSE(s.node("Edit")->enabled);
    EXPECT_FALSE(s.node("Remove key")->enabled);
    s.m.own_key.busy = false;
    s.settle();
    // Once busy clears, Remove key appends one RemoveOwnKey.
    s.click("Remove key");
    EXPECT_EQ(s.count<app::Action::RemoveOwnKey>(), 1u);
}

TEST(SettingsGroups, OwnKeyEditor) {
    Screen s = body(settings::own_key_group);
    s.m.own_key.status.state = model::KeyStatus::State::Missing;
    // The first provider option starts checked, and the key field's hint names it.
    s.settle();
    EXPECT_TRUE(s.has("OpenAI API key"));
    EXPECT_EQ(s.node("OpenAI")->checked, std::optional<bool>(true));
    // The hint follows the provider in the frame of the click.
    s.click("Anthropic");
    // The click stores the provider in UiState at once.
    EXPECT_EQ(s.state.own_key_provider, model::Provider::Anthropic);
    EXPECT_TRUE(s.has("Anthropic API key"));
    // A blank key cannot be saved.
    s.state.own_key_text = "   ";
    // Whitespace-only text counts as blank: Save Key is disabled and its click appends nothing.
    s.settle();
    EXPECT_FALSE(s.node("Save Key")->enabled);
    s.click("Save Key");
    EXPECT_TRUE(s.actions.empty());
    // A padded three-character key is saved trimmed.
    s.state.own_key_text = "  abc ";
    // Both fields are trimmed on save: "  abc " becomes "abc" and " m1 " becomes "m1", sent with
    // the chosen provider.
    s.state.own_key_model = " m1 ";
    s.settle();
    EXPECT_TRUE(s.node("Save Key")->enabled);
    s.click("Save Key");
    const auto* save = s.last<app::Action::OwnKeyCommand>();
    ASSERT_NE(save, nullptr);
    // The save sits as the Save alternative in the command's variant.
    const auto* cmd = std::get_if<app::OwnKeyCommand::Save>(&save->command.v);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->key, (model::OwnKey{model::Provider::Anthropic, "abc", "m1"}));
    // For a three-character key the ending label is an ellipsis followed by all three characters.
    EXPECT_EQ(model::OwnKey::ending_label("abc"), "\u2026abc");
    // While saving: "Saving…", disabled.
    s.m.own_key.busy = true;
    s.settle();
    ASSERT_TRUE(s.has("Saving\u2026"));
    EXPECT_FALSE(s.node("Saving\u2026")->enabled);
    // The save answered: the saved row replaces the editor and the key goes.
    s.m.own_key.busy = false;
    s.m.own_key.status =
        model::KeyStatus{model::KeyStatus::State::Saved, model::Provider::Anthropic, "\u2026abc", "m1"};
    s.settle();
    EXPECT_TRUE(s.state.own_key_text.empty());
    EXPECT_TRUE(s.has("Anthropic key \u2026abc \u00b7 m1"));
}

TEST(SettingsGroups, OwnKeyCancelWhileBusyAndError) {
    // The editor is open over a busy save that has an error, with typed key and model text.
    Screen s = body(settings::own_key_group);
    s.m.own_key.status.state = model::KeyStatus::State::Missing;
    s.m.own_key.busy = true;
    s.m.own_key.error = "Couldn't save (locked)";
    s.state.own_key_editing = true;
    s.state.own_key_text = "secret-key";
    s.state.own_key_model = "m";
    s.settle();
    EXPECT_TRUE(s.has("Couldn't save (locked)"));
    ASSERT_TRUE(s.node("Cancel")->enabled) << "Cancel stays usable while saving";
    // Cancel closes the editor and drops the typed key but keeps the model text. It appends
    // nothing, even mid-save.
    s.click("Cancel");
    EXPECT_FALSE(s.state.own_key_editing);
    EXPECT_TRUE(s.state.own_key_text.empty());
    EXPECT_EQ(s.state.own_key_model, "m");
    EXPECT_TRUE(s.actions.empty());
}

}  // namespace
