// Preference changes: the changes an edited copy of the preferences makes,
// and for each kind what is stored, what the tray, the engine and start at
// sign-in are asked, and whether the state file is written.
#include "app/pref_changes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/app.h"
#include "app_support.h"

namespace {

using app_test::Harness;

// One row of the table. `engine_ready` decides whether the engine's hello is handled first, and
// `before` adjusts the harness or the live preferences ahead of that. `edit` changes a copy that
// is then applied. The other fields are the expected engine lines, tray registrations, state-file
// write and toast text, and `after` checks what is left.
struct Case {
    const char* name;
    bool engine_ready;
    std::function<void(Harness&, model::Prefs&)> before;  // the Harness and the App's preferences
    std::function<void(model::Prefs&)> edit;
    std::vector<std::string> lines;    // engine requests written
    std::vector<std::string> hotkeys;  // what the tray was last asked to register
    bool saved;                        // the state file was written
    std::string toast;                 // "<none>": no toast
    std::function<void(const Harness&, const model::Prefs&)> after;
};

// A generic lambda that takes any arguments and does nothing, so one value fills the `before`,
// `edit` and `after` slots whatever their signatures.
const auto nothing = [](auto&&...) {};

TEST(PrefChanges, EachKindAndItsSideEffect) {
    // The rows show the tray is asked to register both shortcuts, message first, whenever either
    // one changes. It is asked nothing when the message shortcut is set equal to the Point & Ask
    // one. The defaults seen here are ctrl+alt+space for messages and ctrl+alt+p for Point & Ask.
    const std::vector<Case> cases = {
        {"choosing none for the message shortcut stores it and registers again",
         true,
         nothing,
         [](model::Prefs& p) { p.message_hotkey = "none"; },
         {},
         {"none", "ctrl+alt+p"},
         true,
         "<none>",
         [](const Harness&, const model::Prefs& p) { EXPECT_EQ(p.message_hotkey, "none"); }},
        {"a Point & Ask shortcut as the message shortcut is ignored",
         true,
         nothing,
         [](model::Prefs& p) { p.message_hotkey = "ctrl+alt+p"; },
         {},
         {},
         false,
         "<none>",
         [](const Harness&, const model::Prefs& p) { EXPECT_EQ(p.message_hotkey, "ctrl+alt+space"); }},
        {"a new Point & Ask shortcut registers both again",
         true,
         nothing,
         [](model::Prefs& p) { p.point_ask_hotkey = "ctrl+alt+k"; },
         {},
         {"ctrl+alt+space", "ctrl+alt+k"},
         true,
         "<none>",
         nothing},
        {"muting a kind twice keeps one entry",
         true,
         nothing,
         [](model::Prefs& p) {
             // The edited list names the same kind twice, and the row expects only a single entry
             // to be stored.
             p.muted = {"claude", "claude"};
         },
         {},
         {},
         true,
         "<none>",
         [](const Harness&, const model::Prefs& p) {
             EXPECT_EQ(p.muted, std::vector<std::string>{"claude"});
         }},
        {"unmuting removes every entry of the kind",
         true,
         [](Harness&, model::Prefs& p) {
             // The kind starts muted twice, which shows that removing it clears both copies and
             // not only the first.
             p.muted = {"claude", "codex", "claude"};
         },
         [](model::Prefs& p) { p.muted = {"codex"}; },
         {},
         {},
         true,
         "<none>",
         [](const Harness&, const model::Prefs& p) {
             EXPECT_EQ(p.muted, std::vector<std::string>{"codex"});
         }},
        {"turning Show me off while none runs only saves",
         true,
         nothing,
         [](model::Prefs& p) { p.show_me = false; },
         {},
         {},
         true,
         "<none>",
         [](const Harness&, const model::Prefs& p) { EXPECT_FALSE(p.show_me); }},
        {"computer use on asks the engine to prepare",
         true,
         [](Harness&, model::Prefs& p) { p.computer_use = false; },
         [](model::Prefs& p) { p.computer_use = true; },
         {R"({"enabled":true,"requestId":"shell-1","type":"computer.prepare"})"},
         {},
         true,
         "<none>",
         nothing},
        {"computer use on without an engine saves and sends nothing",
         false,
         [](Harness&, model::Prefs& p) { p.computer_use = false; },
         [](model::Prefs& p) { p.computer_use = true; },
         {},
         {},
         true,
         "<none>",
         [](const Harness&, const model::Prefs& p) { EXPECT_TRUE(p.computer_use); }},
        {"a failed open at login keeps the old value and saves nothing",
         true,
         [](Harness& h, model::Prefs&) { h.services->open_at_login_fails = true; },
         [](model::Prefs& p) { p.open_at_login = true; },
         {},
         {},
         false,
         "Couldn't change Open at login: couldn't add Pyrvane to the programs that start at sign-in: no "
         "folder",
         [](const Harness& h, const model::Prefs& p) {
             // The failed call leaves the stored value false and, with `saved` false for this row,
             // no state file is written. The attempt is still recorded once, with true.
             EXPECT_FALSE(p.open_at_login);
             EXPECT_EQ(h.services->open_at_login_changes, std::vector<bool>{true});
         }},
        {"open at login on writes the entry",
         true,
         nothing,
         [](model::Prefs& p) { p.open_at_login = true; },
         {},
         {},
         true,
         "<none>",
         [](const Harness& h, const model::Prefs& p) {
             // When registration succeeds, the value is kept and exactly one change, true, is
             // requested.
             EXPECT_TRUE(p.open_at_login);
             EXPECT_EQ(h.services->open_at_login_changes, std::vector<bool>{true});
         }},
        {"the notification switches reach the engine reader",
         true,
         nothing,
         [](model::Prefs& p) {
             // Both switches go off. The loop sets the engine's summary flags to true beforehand,
             // so reading false afterwards shows the change reached the engine reader.
             p.notifications = false;
             p.notify_finished = false;
         },
         {},
         {},
         true,
         "<none>",
         [](const Harness& h, const model::Prefs&) {
             EXPECT_FALSE(h.engine->summary_notifications);
             EXPECT_FALSE(h.engine->summary_notify_finished);
         }},
        {"the edge is stored",
         true,
         nothing,
         [](model::Prefs& p) { p.edge = model::Edge::Left; },
         {},
         {},
         true,
         "<none>",
         [](const Harness&, const model::Prefs& p) { EXPECT_EQ(p.edge, model::Edge::Left); }},
        {"nothing edited saves nothing", true, nothing, nothing, {}, {}, false, "<none>", nothing},
    };
    // Each row runs on a fresh Harness and App, so no state carries from one row to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto a = h.make();
        c.before(h, a->model.prefs);
        // Rows with `engine_ready` false skip the hello, so they show what the App sends, here
        // nothing, when the engine is not ready.
        if (c.engine_ready) a->handle_engine_event(app_test::hello());
        // The recorded lines, hotkeys and state file are cleared after setup, so the expectations
        // see only what ApplyPrefs itself caused and not startup traffic.
        h.engine->lines.clear();
        h.engine->summary_notifications = h.engine->summary_notify_finished = true;
        h.services->hotkeys.clear();
        const auto state_file = h.roaming() / "pyrvane-state.json";
        // Removing the file first makes the `exists` check below a test of whether this apply
        // wrote it.
        std::filesystem::remove(state_file);

        // Edits go to a copy, so the App's own preferences stay unchanged until the action is
        // applied. The last row shows that a copy equal to them saves nothing.
        model::Prefs edited = a->model.prefs;
        c.edit(edited);
        a->apply_action(app::Action::ApplyPrefs{edited});

        EXPECT_EQ(h.engine->lines, c.lines);
        EXPECT_EQ(h.services->hotkeys, c.hotkeys);
        EXPECT_EQ(std::filesystem::exists(state_file), c.saved);
        EXPECT_EQ(a->model.toast ? a->model.toast->text : std::string("<none>"), c.toast);
        c.after(h, a->model.prefs);
    }
}

// Muting a kind rebuilds the inbox from the agents. The stale id goes, the agent of the muted kind
// is left out, and only the other waiting agent remains in `fresh`.
TEST(PrefChanges, MutingRebuildsTheInbox) {
    Harness h;
    auto a = h.make();
    // Builds a live agent waiting for input, with its handle equal to its id, so each qualifies
    // for the inbox unless its kind is muted.
    auto asking = [](std::string id, std::string kind) {
        model::Agent agent;
        agent.id = std::move(id);
        agent.kind = std::move(kind);
        agent.handle = agent.id;
        agent.state = model::AgentState::NeedsInput;
        agent.live = true;
        return agent;
    };
    a->model.agents = {asking("a1", "claude"), asking("a2", "codex")};
    // This id matches no agent, so it can only disappear if the inbox is rebuilt rather than kept.
    a->model.inbox.fresh = {"stale"};
    model::Prefs edited = a->model.prefs;
    edited.muted = {"claude"};
    a->apply_action(app::Action::ApplyPrefs{edited});
    EXPECT_EQ(a->model.inbox.fresh, std::vector<std::string>{"a2"});
    EXPECT_TRUE(a->model.inbox.earlier.empty());
}

}  // namespace
