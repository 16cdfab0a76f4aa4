// The Settings window in a GUI context without a window: the tab bar, the
// one-shot scroll offset, and the uninstall modals with their hand-made
// Escape and backdrop handling.
#include <gtest/gtest.h>

#include "settings_support.h"
#include "ui/settings/groups.h"
#include "ui/settings/window.h"

namespace {

using settings_test::Screen;

// Draws the settings window each frame on a 520 by 480 screen, and checks on every frame that
// show_settings_window returns 480.
Screen window() {
    return Screen({520, 480},
                  [](ui::ScreenContext& ctx) { EXPECT_EQ(settings::show_settings_window(ctx), 480); });
}

// Finds a tab by label among Button nodes only, so a text or other node with the same label is
// never taken for it.
const a11y::Node* tab(Screen& s, std::string_view name) {
    for (const auto& n : s.gui.accessibility().nodes())
        if (n.label == name && n.role == a11y::Role::Button) return &n;
    return nullptr;
}

TEST(SettingsWindow, TabsShowAndHighlightTheStoredTab) {
    struct Case {
        std::uint64_t stored;
        const char* shown;
        const char* page_item;  // a text only that tab's page shows
    };
    // Stored values 0 to 3 pick their own tab. 7 and 9 lie past the tabs and show About.
    const Case cases[] = {
        {0, "General", "Open at login"},
        {1, "Agents", "Turned-off agents still appear in the Agents list."},
        {2, "Vesmark", "Your own AI key"},
        {3, "About", "Share usage counts"},
        {7, "About", "Share usage counts"},
        {9, "About", "Share usage counts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Screen s = window();
        s.state.settings_tab = c.stored;
        s.settle();
        for (std::string_view name : settings::kTabNames) {
            const a11y::Node* n = tab(s, name);
            ASSERT_NE(n, nullptr) << name;
            // Exactly the shown tab reads checked.
            EXPECT_EQ(n->checked, std::optional<bool>(name == c.shown)) << name;
        }
        EXPECT_TRUE(s.has(c.page_item));
        EXPECT_EQ(s.state.settings_tab, c.stored) << "drawing never changes the stored tab";
    }
}

TEST(SettingsWindow, ClickingATabStoresIt) {
    Screen s = window();
    // Starts at an out-of-range 7, so About is what shows before the click.
    s.state.settings_tab = 7;
    s.settle();
    s.click_at(tab(s, "Agents")->rect.GetCenter());
    // The tab lives in UiState, so choosing it stores 1 and appends no action.
    EXPECT_EQ(s.state.settings_tab, 1u);
    // One more frame draws the newly stored tab's page.
    s.frame();
    EXPECT_TRUE(s.has("Count in Waiting and notify"));
    EXPECT_TRUE(s.actions.empty());
}

TEST(SettingsWindow, Separators) {
    // Never before the first tab, the selected one or the one right of it.
    const bool want[4][4] = {
        {false, false, true, true},
        {false, false, false, true},
        {false, true, false, false},
        {false, true, true, false},
    };
    // Row sel of the table: with tab 0 selected, separators sit before tabs 2 and 3. With tab 2
    // selected, only before tab 1, since tab 3 is right of the selection.
    for (std::size_t sel = 0; sel < 4; ++sel)
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(settings::separator_before(i, sel), want[sel][i]) << sel << i;
    // Drawn: with About open, before Agents and Vesmark only.
    Screen s = window();
    s.state.settings_tab = 3;
    s.settle();
    // rects_of counts four vertices per filled rectangle of that colour, so two separators give 2.
    EXPECT_EQ(settings_test::rects_of(theme::white(0x24)), 2);
}

TEST(SettingsWindow, ScrollOffsetIsAppliedOnceThenCleared) {
    Screen s = window();
    s.state.settings_scroll = 120.0f;
    // The offset is used in this first frame and cleared from UiState right away.
    s.frame();
    EXPECT_FALSE(s.state.settings_scroll.has_value());
    s.frame();
    // Read after a second frame, this is the reference position for the scrolled row.
    const float first = s.node("Open at login")->rect.Min.y;
    s.settle();
    EXPECT_FLOAT_EQ(s.node("Open at login")->rect.Min.y, first) << "the offset stays";
    // Unscrolled, the same row lies 120 points lower.
    Screen plain = window();
    plain.settle();
    // The same row unscrolled sits 120 points lower: 120 is the difference between the two
    // screens.
    EXPECT_FLOAT_EQ(plain.node("Open at login")->rect.Min.y - first, 120);
    // The user's wheel moves it again: the offset is not re-applied.
    ImGui::SetCurrentContext(s.gui.context());
    // A positive wheel scrolls up, moving content down. Two frames with the mouse over the window
    // let it take effect.
    ImGui::GetIO().MouseWheel = 2;
    s.frame({ImVec2(260, 300), false});
    s.frame({ImVec2(260, 300), false});
    // The row moved below its reference, so the stored offset was not applied again.
    EXPECT_GT(s.node("Open at login")->rect.Min.y, first);
}

TEST(SettingsWindow, RemovingCannotBeDismissed) {
    Screen s = window();
    s.m.system.uninstall.state = model::Uninstall::State::Removing;
    s.settle();
    ASSERT_TRUE(s.has("Uninstalling Vesmark Pyrvane\u2026"));
    // Neither Escape nor a backdrop click closes the progress dialog, and neither appends an
    // action.
    s.press_escape();
    s.click_at(ImVec2(5, 470));  // the backdrop
    s.settle();
    EXPECT_TRUE(s.has("Uninstalling Vesmark Pyrvane\u2026"));
    EXPECT_TRUE(s.actions.empty());
}

TEST(SettingsWindow, ResultDialogClosesByEscapeBackdropOrButton) {
    // The three ways a result dialog can be closed.
    enum class How { Escape, Backdrop, Button };
    struct Case {
        model::Uninstall::State state;
        How how;
    };
    const Case cases[] = {
        {model::Uninstall::State::Partial, How::Escape},
        {model::Uninstall::State::Partial, How::Backdrop},
        {model::Uninstall::State::Partial, How::Button},
        {model::Uninstall::State::AppFailed, How::Escape},
        {model::Uninstall::State::AppFailed, How::Backdrop},
        {model::Uninstall::State::AppFailed, How::Button},
    };
    for (const Case& c : cases) {
        // The label packs the way of closing and the state into one number.
        SCOPED_TRACE(static_cast<int>(c.how) * 10 + static_cast<int>(c.state));
        Screen s = window();
        s.m.system.uninstall.state = c.state;
        // Failures and a message are filled so each dialog has its full text.
        s.m.system.uninstall.failures = {"the hooks stayed"};
        s.m.system.uninstall.message = "the uninstaller failed";
        s.settle();
        switch (c.how) {
            case How::Escape: s.press_escape(); break;
            case How::Backdrop: s.click_at(ImVec2(5, 470)); break;
            case How::Button:
                // The partial dialog closes with Keep the App, the failed one with Quit.
                s.click(c.state == model::Uninstall::State::Partial ? "Keep the App" : "Quit");
                break;
        }
        // Each way appends exactly one DismissUninstall and nothing else.
        EXPECT_EQ(s.count<app::Action::DismissUninstall>(), 1u);
        EXPECT_EQ(s.actions.size(), 1u);
    }
}

TEST(SettingsWindow, ConfirmationOpensAndCloses) {
    Screen s = window();
    s.state.settings_tab = 3;
    // A large offset scrolls the About page so the uninstall button can be clicked.
    s.state.settings_scroll = 1000.0f;
    s.settle();
    s.click("Uninstall Vesmark Pyrvane\u2026");
    // The button only sets the UiState flag. The dialog appears on later frames.
    EXPECT_TRUE(s.state.settings_uninstall);
    s.settle();
    ASSERT_TRUE(s.has("Uninstall Vesmark Pyrvane?"));
    // Escape closes it without an action; so do Cancel and the backdrop.
    s.press_escape();
    // Escape clears the flag in the same press.
    EXPECT_FALSE(s.state.settings_uninstall);
    s.settle();
    EXPECT_FALSE(s.has("Uninstall Vesmark Pyrvane?"));
    // The dialog is reopened by setting the flag directly before each further way of closing.
    s.state.settings_uninstall = true;
    s.settle();
    s.click("Cancel");
    EXPECT_FALSE(s.state.settings_uninstall);
    s.state.settings_uninstall = true;
    s.settle();
    s.click_at(ImVec2(5, 470));
    EXPECT_FALSE(s.state.settings_uninstall);
    // None of the three closes appended anything.
    EXPECT_TRUE(s.actions.empty());
    // "Uninstall" closes it and starts the removal.
    s.state.settings_uninstall = true;
    s.settle();
    s.click("Uninstall");
    EXPECT_FALSE(s.state.settings_uninstall);
    EXPECT_EQ(s.count<app::Action::StartUninstall>(), 1u);
}

TEST(SettingsWindow, ConfirmationFlagLeftSetWhileNotIdleIsCleared) {
    // For each non-idle state, a set flag is cleared after one frame and the confirmation never
    // shows.
    for (auto state : {model::Uninstall::State::Removing, model::Uninstall::State::Partial,
                       model::Uninstall::State::AppFailed}) {
        Screen s = window();
        s.m.system.uninstall.state = state;
        s.state.settings_uninstall = true;
        s.frame();
        EXPECT_FALSE(s.state.settings_uninstall);
        s.settle();
        EXPECT_FALSE(s.has("Uninstall Vesmark Pyrvane?"));
        EXPECT_TRUE(s.actions.empty());
    }
}

TEST(SettingsWindow, PartialFailuresAndPlatformWording) {
    struct Case {
        std::vector<std::string> failures;
        std::string joined;
    };
    // Failures are joined with a blank line between them; a single failure stands alone.
    const Case cases[] = {
        {{"one"}, "one"},
        {{"one", "two", "three"}, "one\n\ntwo\n\nthree"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settings::joined_failures(c.failures), c.joined);
        Screen s = window();
        s.m.system.uninstall.state = model::Uninstall::State::Partial;
        s.m.system.uninstall.failures = c.failures;
        s.settle();
        EXPECT_TRUE(s.has(c.joined));
        // The drawn screen uses its default platform's caption, not the Windows one.
        EXPECT_TRUE(s.has("Uninstall Anyway"));
        EXPECT_FALSE(s.has("Remove App Anyway"));
        s.click("Uninstall Anyway");
        EXPECT_EQ(s.count<app::Action::RemoveAppAnyway>(), 1u);
    }
    EXPECT_EQ(settings::uninstall_anyway_caption(model::Platform::Windows), "Remove App Anyway");
    EXPECT_EQ(settings::uninstall_failed_title(model::Platform::Linux), "Delete Pyrvane's folder to finish");
    EXPECT_EQ(settings::uninstall_failed_title(model::Platform::Windows), "Couldn't remove the app");
}

TEST(SettingsWindow, LongFailureListScrollsAboveVisibleButtons) {
    Screen s = window();
    s.m.system.uninstall.state = model::Uninstall::State::Partial;
    // Two hundred failures make the joined text much taller than the dialog.
    for (int i = 0; i < 200; ++i) s.m.system.uninstall.failures.push_back("failure " + std::to_string(i));
    s.settle();
    const a11y::Node* text = s.node(settings::joined_failures(s.m.system.uninstall.failures));
    ASSERT_NE(text, nullptr);
    const a11y::Node* keep = s.node("Keep the App");
    const a11y::Node* anyway = s.node("Uninstall Anyway");
    ASSERT_TRUE(keep && anyway);
    // Both buttons stay inside the 480-point screen despite the long list.
    for (const a11y::Node* b : {keep, anyway}) {
        EXPECT_GE(b->rect.Min.y, 0);
        EXPECT_LE(b->rect.Max.y, 480);
    }
    // The text is far taller than the 240-point area that shows it.
    EXPECT_GT(text->rect.GetHeight(), 240);
    ImGui::SetCurrentContext(s.gui.context());
    const ImGuiWindow* area = nullptr;
    // Child windows are named with their parent's path, so the scroll area is found by searching
    // for the id as a substring.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).find("settings-uninstall-failures") != std::string_view::npos) area = w;
    ASSERT_NE(area, nullptr);
    // The scroll area is capped at 240 points while its text overflows it.
    EXPECT_LE(area->Size.y, 240);
    s.click("Keep the App");
    EXPECT_EQ(s.count<app::Action::DismissUninstall>(), 1u);
}

// Linux has no installer and no Trash step: the texts say what happens
// there, name the folder that is left, and the last dialog's button quits.
TEST(SettingsWindow, UninstallLinuxWording) {
    {
        Screen s = window();
        s.state.settings_tab = 3;
        s.settle();
        EXPECT_TRUE(s.has(
            "Signs out of Vesmark, removes the hooks (restoring your agents' settings), support files and "
            "settings, then quits, leaving its program folder for you to delete."));
        // Every node's label is checked, so no Trash step appears anywhere on the page.
        for (const auto& n : s.gui.accessibility().nodes())
            EXPECT_EQ(n.label.find("Trash"), std::string::npos) << n.label;
    }
    {
        Screen s = window();
        // The program folder is written into the confirmation text in parentheses.
        s.m.system.program_folder = "/opt/pyrvane";
        s.state.settings_uninstall = true;
        s.settle();
        EXPECT_TRUE(s.has(
            "This signs out of Vesmark, removes Pyrvane's hooks from Claude Code and Codex (restoring your "
            "previous settings), its menu and sign-in entries, your AI key in the keyring, its support "
            "files and its settings, then quits. Its program folder (/opt/pyrvane) is left in place: "
            "delete it after Pyrvane quits. Your agents and any sessions Pyrvane started keep running."));
    }
    // The Windows text names no folder even when one is passed.
    EXPECT_EQ(settings::uninstall_confirm_text(model::Platform::Windows, "/x"),
              "This signs out of Vesmark, removes Pyrvane's hooks from Claude Code and Codex (restoring your "
              "previous settings), its support files and its settings, then removes the app. Your agents and "
              "any sessions Pyrvane started keep running.");
    {
        Screen s = window();
        s.m.system.uninstall.state = model::Uninstall::State::AppFailed;
        s.m.system.uninstall.message = "Delete /opt/pyrvane after Pyrvane quits.";
        s.settle();
        EXPECT_TRUE(s.has("Delete Pyrvane's folder to finish"));
        // This dialog offers only Quit, and Quit appends one DismissUninstall.
        EXPECT_FALSE(s.has("OK"));
        s.click("Quit");
        EXPECT_EQ(s.count<app::Action::DismissUninstall>(), 1u);
    }
}

}  // namespace
