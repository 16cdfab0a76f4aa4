// The Welcome window on a headless context: the step handling of Enter,
// Continue and Back, the dots, what each page shows by the model (read from
// the accessibility tree), the actions of the choice rows, and the glow mesh
// of the pill legend.
#include "ui/settings/welcome_window.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/hotkey_label.h"
#include "support.h"
#include "ui/input/frame_input.h"
#include "ui/settings/welcome_choices.h"
#include "ui/settings/welcome_legend.h"

namespace {

using model::HookState;

// Fixture for one Welcome window: a 540 by 640 headless GUI, a model the window reads, the UI
// state it steps through, and the actions it appends. `returned` keeps the window's result from
// the last frame. The first test expects that result to be 640, the height given here.
struct WelcomeWindow : ::testing::Test {
    ui_test::Headless gui{{540, 640}};
    model::Model m;
    model::Inputs inputs;
    model::UiState state;
    // Collects every action the window appends, across all frames. show() empties it, so a test
    // counts only the actions caused by its own later input.
    std::vector<app::Action> actions;
    assets::Assets images;
    input::FrameInput keys;
    float returned = 0;
    // Passed into the context on every frame, so UsageCountsSwitch can flip it between show()
    // calls.
    bool usage_counts = false;

    // Makes the fixture's key recorder the input source the window reads. TearDown clears it
    // again, so the pointer never outlives this fixture.
    void SetUp() override { input::set_current(&keys); }
    void TearDown() override { input::set_current(nullptr); }
    // One frame: begin_frame, then one GUI frame with optional pointer input. Keys recorded before
    // the call still reach this frame, which the Enter tests rely on.
    void frame(const ui_test::Input& in = {}) {
        keys.begin_frame();
        gui.frame(
            [&] {
                // The context is rebuilt from the fixture fields on every frame. Changes to m,
                // state or usage_counts between frames therefore show on the next frame.
                ui::ScreenContext ctx{m,       inputs, state,
                                      actions, images, {"/home/ada", 0, true, usage_counts}};
                returned = settings::show_welcome_window(ctx);
            },
            in);
    }
    // Four frames without input before any test reads the accessibility tree or the draw data.
    void settle() {
        for (int i = 0; i < 4; ++i) frame();
    }
    // Sets the page and settles it, then drops the actions those frames produced. Later counts
    // then include only the test's own clicks and keys.
    void show(std::uint64_t step) {
        state.welcome_step = step;
        settle();
        actions.clear();
    }
    // Linear search of the last frame's accessibility nodes by exact label. The first match wins,
    // and nullptr comes back when no node has that label.
    const a11y::Node* node(std::string_view label) {
        for (const auto& n : gui.accessibility().nodes())
            if (n.label == label) return &n;
        return nullptr;
    }
    bool has(std::string_view label) { return node(label) != nullptr; }
    // Records one plain Enter press, delivered on the next frame().
    void press_enter() { keys.record(input::KeyPress{input::kEnterKey}); }
    // Presses and releases the pointer on a node; `enter` adds an Enter
    // press to the frame whose release clicks.
    void click(std::string_view label, bool enter = false) {
        const a11y::Node* n = node(label);
        // An ASSERT inside a void helper leaves only the helper, so the test carries on and
        // reports a failure.
        ASSERT_NE(n, nullptr) << label;
        const ImVec2 at = n->rect.GetCenter();
        // Three frames: hover, press, then release. The release frame is the one that clicks.
        frame({at, false});
        frame({at, true});
        if (enter) press_enter();
        frame({at, false});
    }
    template <class T>
    std::vector<T> all() {
        std::vector<T> out;
        for (const auto& a : actions)
            if (const auto* x = std::get_if<T>(&a.v)) out.push_back(*x);
        return out;
    }
    // The colour of the filled circle drawn around a point, from the frame's vertices.
    std::optional<ImU32> color_near(ImVec2 p) {
        // Draw data of the last rendered frame in the current ImGui context.
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (std::hypot(v.pos.x - p.x, v.pos.y - p.y) < 3.2f && (v.col >> IM_COL32_A_SHIFT) != 0)
                    return v.col;
        return std::nullopt;
    }
    // Steps below 3 show Continue and later steps show the start button. The result is that
    // button's vertical centre, or 0 when neither is present.
    float footer_middle() {
        const a11y::Node* b = node(state.welcome_step < 3 ? "Continue" : "Start using Pyrvane");
        return b == nullptr ? 0 : b->rect.GetCenter().y;
    }
};

TEST_F(WelcomeWindow, EnterAndContinueInOneFrameAdvanceOneStep) {
    // Page 0 with its settled frames. The window's return value is 640, the height of the headless
    // context.
    show(0);
    EXPECT_EQ(returned, 640);
    // Enter and the click land on the same release frame, yet the step moves only from 0 to 1.
    click("Continue", true);
    EXPECT_EQ(state.welcome_step, 1u);
    press_enter();
    frame();
    EXPECT_EQ(state.welcome_step, 2u);
    // Shift+Enter is not the page's key.
    keys.record(input::KeyPress{input::kEnterKey, false, false, false, true});
    frame();
    EXPECT_EQ(state.welcome_step, 2u);
    press_enter();
    frame();
    EXPECT_EQ(state.welcome_step, 3u);
    // On step 3, Enter emits FinishWelcome instead of raising the step, and only once that key
    // arrives.
    EXPECT_TRUE(all<app::actions::FinishWelcome>().empty());
    press_enter();
    frame();
    EXPECT_EQ(all<app::actions::FinishWelcome>().size(), 1u);
}

// Step 7 lies past the last page and is shown as page 3. Back from it goes to 2, not 6. Step 0 has
// no Back.
TEST_F(WelcomeWindow, BackDotsAndFooterByStep) {
    const struct {
        std::uint64_t step;
        std::size_t page;
        const char* button;
        bool back;
        std::uint64_t after_back;
    } cases[] = {
        {0, 0, "Continue", false, 0},
        {1, 1, "Continue", true, 0},
        {2, 2, "Continue", true, 1},
        {3, 3, "Start using Pyrvane", true, 2},
        {7, 3, "Start using Pyrvane", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        show(c.step);
        ASSERT_TRUE(has(c.button));
        EXPECT_EQ(has("Back"), c.back);
        const float mid = footer_middle();
        // Four dots on the footer's centre line at x = 31 + 12·i, so at 31, 43, 55 and 67. Only
        // the current page's dot uses the accent colour.
        for (std::size_t i = 0; i < 4; ++i) {
            const auto col = color_near(ImVec2(31 + 12 * static_cast<float>(i), mid));
            ASSERT_TRUE(col) << i;
            EXPECT_EQ(*col, theme::to_imgui(i == c.page ? theme::kAccent : theme::white(0x33))) << i;
        }
        if (c.back) {
            click("Back");
            EXPECT_EQ(state.welcome_step, c.after_back);
        }
    }
    // Clicking the start button asks to finish, but the window leaves welcome_step at 7 itself.
    show(7);
    EXPECT_TRUE(has("You're set"));
    click("Start using Pyrvane");
    EXPECT_EQ(all<app::actions::FinishWelcome>().size(), 1u);
    EXPECT_EQ(state.welcome_step, 7u);
}

// The count line on page 0 depends only on how many agents the model holds. 0 gives the "none yet"
// sentence, 1 the singular and 3 the plural.
TEST_F(WelcomeWindow, CountLine) {
    const struct {
        std::size_t agents;
        const char* line;
    } cases[] = {
        {0,
         "No agents running yet. Start Claude Code, Codex or another agent as usual and Pyrvane finds it."},
        {1, "Pyrvane already found 1 agent on this computer."},
        {3, "Pyrvane already found 3 agents on this computer."},
    };
    for (const auto& c : cases) {
        // Default-built agents are enough, because only the count is read here.
        m.agents.assign(c.agents, model::Agent{});
        show(0);
        EXPECT_TRUE(has(c.line)) << c.agents;
    }
    EXPECT_TRUE(has("Vesmark Pyrvane"));
    EXPECT_TRUE(has("Amber, with a number: That many agents finished or are asking you something."));
}

// Page 3's lines by edge, hotkey, global-hotkey support and tray. The third case has a hotkey set,
// but without global hotkeys it falls back to the button wording. The hotkey is shown title-cased:
// "ctrl+alt+p" becomes "Ctrl+Alt+P".
TEST_F(WelcomeWindow, TourLines) {
    const struct {
        model::Edge edge;
        const char* hotkey;
        bool global_hotkeys;
        bool tray;
        const char* first;
        const char* point_ask;
        const char* last;
    } cases[] = {
        {model::Edge::Left, "ctrl+alt+p", true, true,
         "The pyrvane sits on the left edge of your screen. Drag it to move it.",
         "Point & Ask: press Ctrl+Alt+P, drag a box around anything on screen and ask about it.",
         "Right-click the pyrvane, or use the pyrvane in your system tray, for Settings and more."},
        {model::Edge::Right, "none", true, false,
         "The pyrvane sits on the right edge of your screen. Drag it to move it.",
         "Point & Ask: press the dotted-box button, drag a box around anything on screen and ask about it.",
         "Right-click the pyrvane for Settings and more."},
        {model::Edge::Right, "ctrl+alt+p", false, true,
         "The pyrvane sits on the right edge of your screen. Drag it to move it.",
         "Point & Ask: press the dotted-box button, drag a box around anything on screen and ask about it.",
         "Right-click the pyrvane, or use the pyrvane in your system tray, for Settings and more."},
    };
    for (const auto& c : cases) {
        m.prefs.edge = c.edge;
        m.prefs.point_ask_hotkey = c.hotkey;
        m.caps.global_hotkeys = c.global_hotkeys;
        m.caps.tray = c.tray;
        show(3);
        for (const char* line : {c.first, c.point_ask, c.last}) EXPECT_TRUE(has(line)) << line;
        EXPECT_TRUE(
            has("Click the pyrvane to Ask Pyrvane: \"which agent needs me first?\", or tell it what to do "
                "and it starts "
                "an agent."));
    }
}

// Page 2's task-agent row against needs_task_agent. The cases give false only where some installed
// name is not in never_set_up (cases 2 and 3). An unknown install list, a list whose names were
// never set up, or an empty list needs the downloaded agent. A null control means the spinner, so
// neither "✓ Ready" nor "Try again" may appear.
TEST_F(WelcomeWindow, TaskAgentSituations) {
    constexpr const char* kDownloading =
        "No Claude Code or Codex here, so Pyrvane is downloading Vesmark for your tasks (once, a few "
        "minutes). "
        "Nothing to do.";
    using Installed = std::optional<std::vector<std::string>>;
    const struct {
        Installed installed;
        std::vector<std::string> never_set_up;
        std::optional<model::HarnessState> harness;
        bool needs;
        const char* description;
        const char* control;                                // null: the spinner
        std::optional<std::string> message = std::nullopt;  // the engine's reason for a failure
    } cases[] = {
        {std::nullopt, {}, std::nullopt, true, "Checking which agents this computer has…", nullptr},
        {Installed{{"claude"}},
         {},
         std::nullopt,
         false,
         "Tasks use your Claude Code or Codex. You can change it in Settings.",
         "✓ Ready"},
        {Installed{{"claude", "codex"}},
         {"claude"},
         std::nullopt,
         false,
         "Tasks use your Claude Code or Codex. You can change it in Settings.",
         "✓ Ready"},
        {Installed{{"claude"}}, {"claude"}, std::nullopt, true, kDownloading, "✓ Ready"},
        {Installed{std::vector<std::string>{}},
         {},
         model::HarnessState::Missing,
         true,
         kDownloading,
         "✓ Ready"},
        {Installed{{"gemini"}}, {}, model::HarnessState::Installing, true, kDownloading, nullptr},
        {Installed{std::vector<std::string>{}},
         {},
         model::HarnessState::Ready,
         true,
         "Tasks use Vesmark. Install Claude Code or Codex anytime and Pyrvane finds it.",
         "✓ Ready"},
        {Installed{std::vector<std::string>{}},
         {},
         model::HarnessState::Failed,
         true,
         "Pyrvane couldn't download Vesmark, the agent it uses when there's no Claude Code or Codex. Check "
         "your "
         "internet connection and try again.",
         "Try again"},
        {Installed{std::vector<std::string>{}},
         {},
         model::HarnessState::Failed,
         true,
         "Pyrvane couldn't download Vesmark, the agent it uses when there's no Claude Code or Codex: no "
         "Node.js download address is set (PYRVANE_NODE_URL).",
         "Try again",
         "no Node.js download address is set (PYRVANE_NODE_URL)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        m.new_session.installed = c.installed;
        m.new_session.never_set_up = c.never_set_up;
        // Cleared every case, so a harness status from the previous case never leaks into a case
        // that sets none.
        m.harness.reset();
        if (c.harness) {
            m.harness = model::HarnessStatus{};
            m.harness->status = *c.harness;
            // For Failed, a message replaces the generic advice: it is appended after a colon (the
            // last case).
            m.harness->message = c.message;
        }
        EXPECT_EQ(welcome::needs_task_agent(m), c.needs);
        show(2);
        EXPECT_TRUE(has(c.description));
        EXPECT_EQ(has("✓ Ready"), c.control != nullptr && std::string_view(c.control) == "✓ Ready");
        EXPECT_EQ(has("Try again"), c.control != nullptr && std::string_view(c.control) == "Try again");
    }
    // The last case is Failed, so "Try again" is on screen. One click must emit exactly one
    // PrepareHarness.
    click("Try again");
    EXPECT_EQ(all<app::actions::PrepareHarness>().size(), 1u);
}

TEST_F(WelcomeWindow, NotificationsControls) {
    // "On" only once a notification service has answered; while the check
    // runs, the spinner; without one, the row says none was found.
    const struct {
        std::optional<bool> allowed;
        bool notifications;
        const char* shown;  // null: the spinner
    } cases[] = {
        {std::nullopt, true, nullptr}, {true, true, "On"},           {true, false, "Turn On"},
        {false, true, "None found"},   {false, false, "None found"},
    };
    // Without this, the hooks row would show a "Turn On" or "On" of its own and spoil the counts
    // of those labels below.
    m.system.hooks = {{"claude", HookState::NeedsUpdate}};  // the hooks row shows "Update", no badge
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown ? c.shown : "spinner");
        // nullopt means the check is still running and gives the spinner. false means no service,
        // whatever the preference.
        m.system.notifications_allowed = c.allowed;
        m.prefs.notifications = c.notifications;
        show(2);
        if (c.shown) {
            EXPECT_TRUE(has(c.shown));
        }
        // "On" must appear only in the allowed-and-enabled case; the spinner and "Turn On" cases
        // must not show it.
        EXPECT_EQ(has("On"), c.shown != nullptr && std::string_view(c.shown) == "On");
        EXPECT_FALSE(has("Open Settings…"));
        if (c.shown && std::string_view(c.shown) == "Turn On") {
            // Turning on emits ApplyPrefs with notifications set; the model itself is not changed
            // here.
            click("Turn On");
            const auto applied = all<app::actions::ApplyPrefs>();
            ASSERT_EQ(applied.size(), 1u);
            EXPECT_TRUE(applied[0].prefs.notifications);
        }
    }
}

// The hooks row on page 2. Turn On appears unless a NeedsUpdate entry under the first key asks for
// Update. A busy flag hides the button, and when every hook is On while busy, the "On" badge shows
// instead. An error takes the place of the note.
TEST_F(WelcomeWindow, ExactStatusControls) {
    using Hooks = std::map<std::string, HookState>;
    const struct {
        Hooks hooks;
        bool busy;
        std::optional<std::string> error;
        const char* button;  // null: none
        const char* note;    // null: none
        bool badge;
    } cases[] = {
        {{{"claude", HookState::On}, {"codex", HookState::Off}},
         false,
         std::nullopt,
         "Turn On",
         "On for Claude Code only",
         false},
        {{{"codex", HookState::On}}, false, std::nullopt, "Turn On", "On for Codex only", false},
        {{{"claude", HookState::NeedsUpdate}}, false, std::nullopt, "Update", nullptr, false},
        {{{"codex", HookState::NeedsUpdate}}, false, std::nullopt, "Turn On", nullptr, false},
        {{}, false, std::nullopt, "Turn On", nullptr, false},
        {{{"claude", HookState::On}},
         false,
         "hooks install failed: permission denied",
         "Turn On",
         "hooks install failed: permission denied",
         false},
        {{}, true, std::nullopt, nullptr, nullptr, false},
        {{{"claude", HookState::On}, {"codex", HookState::On}}, true, std::nullopt, nullptr, nullptr, true},
    };
    // Keeps the notifications row from showing its own "Turn On" or "On", so those labels here
    // belong to the hooks row.
    m.system.notifications_allowed = false;  // the notifications row shows "None found"
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.button ? c.button : "-") << " " << (c.note ? c.note : "-"));
        m.system.hooks = c.hooks;
        m.system.hooks_busy = c.busy;
        m.system.hooks_error = c.error;
        // Checked on the pure choice function, before drawing: the note is flagged as an error
        // exactly when hooks_error is set.
        const welcome::HooksChoice choice = welcome::hooks_choice(m);
        EXPECT_EQ(choice.note_is_error, c.error.has_value());
        show(2);
        EXPECT_EQ(has("Turn On"), c.button != nullptr && std::string_view(c.button) == "Turn On");
        EXPECT_EQ(has("Update"), c.button != nullptr && std::string_view(c.button) == "Update");
        EXPECT_EQ(has("On"), c.badge);
        for (const char* note :
             {"On for Claude Code only", "On for Codex only", "hooks install failed: permission denied"})
            EXPECT_EQ(has(note), c.note != nullptr && std::string_view(c.note) == note) << note;
        if (c.button != nullptr) {
            // Both "Turn On" and "Update" emit SetHooks with install set.
            click(c.button);
            const auto hooks = all<app::actions::SetHooks>();
            ASSERT_EQ(hooks.size(), 1u);
            EXPECT_TRUE(hooks[0].install);
        }
    }
    EXPECT_TRUE(
        has("Lets Claude Code and Codex tell Pyrvane the moment they finish or need permission, so you can "
            "Allow or Deny "
            "from Pyrvane. Adds Pyrvane to ~/.claude/settings.json and ~/.codex/config.toml, after backing "
            "both up. "
            "Restart running agents afterwards."));
    // The message hotkey is displayed title-cased, and "none" as "None".
    m.prefs.message_hotkey = "ctrl+alt+space";
    show(2);
    EXPECT_TRUE(has("Ctrl+Alt+Space"));
    m.prefs.message_hotkey = "none";
    show(2);
    EXPECT_TRUE(has("None"));
}

// Page 1's description ends with a suffix chosen by the computer status. Failed with no message
// gives the retry hint, and failed with a message uses that message. Installing adds the download
// line, while starting or no status adds nothing. The switch follows the preference, except after
// the not-installed failure, where it shows off.
TEST_F(WelcomeWindow, AppAccessSuffixAndSwitches) {
    const struct {
        bool on;
        std::optional<std::string> status;
        const char* suffix;
        std::optional<std::string> message = std::nullopt;
        bool switch_on = false;
    } cases[] = {
        {true, std::nullopt, "", std::nullopt, true},
        {true, "ready", " Ready.", std::nullopt, true},
        {true, "failed", " Cua Driver didn't start; Settings can try again.", std::nullopt, true},
        {true, "failed", " Cua Driver isn't installed on this computer.",
         "Cua Driver isn't installed on this computer.", false},
        {true, "installing", " Downloading Cua Driver…", std::nullopt, true},
        {true, "starting", "", std::nullopt, true},
        {false, "failed", ""},
    };
    for (const auto& c : cases) {
        m.prefs.computer_use = c.on;
        m.computer.reset();
        if (c.status) {
            m.computer = model::ComputerStatus{};
            m.computer->status = *c.status;
            m.computer->message = c.message;
        }
        show(1);
        EXPECT_TRUE(has(std::string("Recommended. Agents see and use your apps when they work on a task.") +
                        c.suffix))
            << c.suffix;
        // Finds nothing to check if no such checkbox exists. The block below asserts that it does.
        for (const auto& n : gui.accessibility().nodes())
            if (n.role == a11y::Role::CheckBox && n.label == "Let agents use your apps") {
                EXPECT_EQ(n.checked, c.switch_on) << c.suffix;
            }
    }
    EXPECT_TRUE(has("Pyrvane downloads Cua Driver (open source) the first time."));
    m.computer.reset();
    m.prefs.computer_use = false;
    show(1);
    const a11y::Node* app_access = node("Let agents use your apps");
    ASSERT_TRUE(app_access);
    EXPECT_TRUE(has("How it works"));
    // The switch row is the checkbox of that name.
    const a11y::Node* sw = nullptr;
    // Picked by role, because node() returns the first node with that label, whatever its role.
    for (const auto& n : gui.accessibility().nodes())
        if (n.role == a11y::Role::CheckBox && n.label == "Let agents use your apps") sw = &n;
    ASSERT_TRUE(sw);
    EXPECT_EQ(sw->checked, false);
    const ImVec2 at = sw->rect.GetCenter();
    // Hover, press and release on the switch, as click() does, but at the checkbox's own
    // rectangle.
    frame({at, false});
    frame({at, true});
    frame({at, false});
    auto applied = all<app::actions::ApplyPrefs>();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_TRUE(applied[0].prefs.computer_use);
    EXPECT_FALSE(m.prefs.computer_use) << "the painter only asks";
}

// The usage-counts switch shows the context's value and asks to flip it.
TEST_F(WelcomeWindow, UsageCountsSwitch) {
    for (bool on : {false, true}) {
        usage_counts = on;
        show(2);
        const a11y::Node* sw = node("Share usage counts");
        ASSERT_TRUE(sw);
        EXPECT_EQ(sw->checked, on);
        // The footer band takes the bottom 36 pixels of the 640-high window, so the switch must
        // end above y = 604.
        EXPECT_LT(sw->rect.Max.y, 640 - 36) << "the last rows fit above the footer";
        click("Share usage counts");
        const auto asked = all<app::actions::SetUsageCounts>();
        ASSERT_EQ(asked.size(), 1u);
        // The request asks for the opposite of the value the context passed in.
        EXPECT_EQ(asked[0].on, !on);
    }
}

TEST(WelcomeGlow, MeshAndRingColours) {
    const theme::Rgba amber = theme::opaque(0xFAB845);
    const welcome::GlowMesh mesh = welcome::glow_mesh(ImVec2(100, 100), amber);
    // One centre vertex plus 24 rings of 48 points: 1 + 1152 = 1153. The triangles are a
    // 48-triangle fan at the centre plus two per segment between the 23 ring pairs: (48 + 2208)·3
    // = 6768 indices.
    EXPECT_EQ(mesh.positions.size(), 1u + 24 * 48);
    EXPECT_EQ(mesh.colors.size(), mesh.positions.size());
    EXPECT_EQ(mesh.indices.size(), 3u * (48 + 23 * 96));
    for (std::uint32_t i : mesh.indices) ASSERT_LT(i, mesh.positions.size());
    // Ring k lies at radius k * 5/3 and has ring k's colour.
    for (int k = 1; k <= 24; ++k) {
        // Offset 12 of 48 is a quarter turn into ring k. Ring 24 lies at radius 40.
        const ImVec2 p = mesh.positions[static_cast<std::size_t>(1 + (k - 1) * 48 + 12)];
        EXPECT_NEAR(std::hypot(p.x - 100, p.y - 100), k * 5.0 / 3.0, 1e-3) << k;
        EXPECT_EQ(mesh.colors[static_cast<std::size_t>(1 + (k - 1) * 48)],
                  welcome::glow_ring_color(amber, k));
    }
    // The centre: a disc of radius 16 under a Gaussian of variance 64 holds
    // about 1 - e^-2 of its weight; far out almost nothing.
    const auto& profile = welcome::glow_profile();
    // Mass of a disc of radius r under a 2D Gaussian of variance σ² is 1 − exp(−r²/2σ²). Here
    // 256/128 = 2, so 1 − e⁻² ≈ 0.865.
    EXPECT_NEAR(profile[0], 1 - std::exp(-2.0), 0.01);
    EXPECT_LT(profile[24], profile[12]);
    EXPECT_LT(profile[24], 0.05);
    const double t = profile[0];
    // Rounds half up. With t ≈ 0.865, 125·t ≈ 108.1 gives 108.
    auto round = [](double v) { return static_cast<std::uint8_t>(std::floor(v + 0.5)); };
    EXPECT_EQ(mesh.colors[0], (theme::Rgba{round(t * 125), round(t * 92), round(t * 35), round(t * 128)}));
    // Ring 0 of another colour has the same weight t, so its red and alpha come to round(t·128).
    const theme::Rgba orange = welcome::glow_ring_color(theme::opaque(0xFF9F0A), 0);
    EXPECT_EQ(orange.r, round(t * 128));
    EXPECT_EQ(orange.a, round(t * 128));
}

TEST(WelcomeGlow, WrittenIntoTheDrawList) {
    ui_test::Headless gui{{100, 100}};
    int vertices = 0, indices = 0;
    gui.frame([&] {
        ImDrawList* list = ImGui::GetWindowDrawList();
        // Counts are measured as growth of the draw list, so whatever the window already drew into
        // it does not count.
        const int v0 = list->VtxBuffer.Size, i0 = list->IdxBuffer.Size;
        welcome::paint_glow(list, ImVec2(50, 50), theme::kAccent);
        vertices = list->VtxBuffer.Size - v0;
        indices = list->IdxBuffer.Size - i0;
    });
    EXPECT_EQ(vertices, 1 + 24 * 48);
    EXPECT_EQ(indices, 3 * (48 + 23 * 96));
}

}  // namespace
