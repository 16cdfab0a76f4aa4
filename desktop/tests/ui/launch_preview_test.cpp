// The launch preview on a headless context: the starting line's text, the
// request bubble without appended context, the error block and its actions,
// and the kind's name in the header.
#include "ui/chat/launch_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support.h"
#include "ui/components/spinner.h"
#include "ui/input/frame_input.h"

namespace {

TEST(LaunchPreviewText, StartingLine) {
    struct Row {
        std::string kind;
        std::optional<model::HarnessState> harness;
        std::string text;
    };
    const Row rows[] = {
        {"vesmark", model::HarnessState::Installing, "Setting up Vesmark Harness…"},
        {"vesmark", model::HarnessState::Ready, "Starting Vesmark…"},
        {"vesmark", std::nullopt, "Starting Vesmark…"},
        {"claude", model::HarnessState::Installing, "Starting Claude Code…"},
        {"zed", std::nullopt, "Starting Zed…"},  // an unknown kind, first letter upper-cased
    };
    for (const Row& row : rows) {
        model::Model m;
        // The harness is left absent when the row has no state, so starting_text sees nullopt.
        if (row.harness) {
            m.harness.emplace();
            m.harness->status = *row.harness;
        }
        model::LaunchPreview p;
        p.kind = row.kind;
        EXPECT_EQ(ui::launch_preview::starting_text(m, p), row.text) << row.kind;
    }
}

struct PreviewScene : ::testing::Test {
    ui_test::Headless gui{{380, 600}};
    model::Model m;
    model::Inputs inputs;
    model::UiState state;
    std::vector<app::Action> actions;
    assets::Assets images;
    input::FrameInput keys;
    model::LaunchPreview preview;

    void SetUp() override {
        input::set_current(&keys);
        preview.kind = "zed";
        preview.folder = "/home/u/site";
        // A request line, a blank line, then a parenthesised context that the bubble is expected
        // to hide.
        preview.prompt = "Fix the login\n\n(Started from Vesmark Pyrvane in /home/u/site)";
    }
    void TearDown() override { input::set_current(nullptr); }
    void draw() {
        ui::ScreenContext ctx{m, inputs, state, actions, images, {"/home/u", 1.7e12, true}};
        ui::launch_preview::screen(ctx, preview);
    }
    void frame(const ui_test::Input& in = {}) {
        keys.begin_frame();
        gui.frame([&] { draw(); }, in);
    }
    // After settling, one more frame goes through frame() so key state is begun, and actions are
    // cleared so only later clicks count.
    void settle() {
        gui.settle([&] { draw(); });
        frame();
        actions.clear();
    }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const auto& n : gui.accessibility().nodes()) out.push_back(n.label);
        return out;
    }
    // Substring match over all labels, unlike click's exact match.
    bool shows(std::string_view text) {
        auto all = labels();
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& l) { return l.find(text) != l.npos; });
    }
    // Only the first exact match is clicked; with none, a nonfatal failure is recorded and the
    // test goes on.
    void click(std::string_view label) {
        for (const auto& n : gui.accessibility().nodes()) {
            if (n.label != label) continue;
            const ImVec2 at = n.rect.GetCenter();
            frame({at, false});
            frame({at, true});
            frame({at, false});
            return;
        }
        ADD_FAILURE() << "no " << label;
    }
};

TEST_F(PreviewScene, StartingShowsRequestWithoutContext) {
    settle();
    // The header capitalises the kind and shows the folder's last component.
    EXPECT_TRUE(shows("Zed"));
    EXPECT_TRUE(shows("site"));
    EXPECT_TRUE(shows("Fix the login"));
    EXPECT_FALSE(shows("Started from"));
    EXPECT_TRUE(shows("Starting Zed…"));
    EXPECT_TRUE(shows("You can reply once it's started."));
    EXPECT_FALSE(shows("Couldn't start it"));
}

TEST_F(PreviewScene, OnlyContextShowsNoBubble) {
    // The request part is only whitespace before the context, so no bubble is drawn.
    preview.prompt = "  \n\nWhat this computer already has: git";
    // With a trailing slash, this folder is labelled "Home folder".
    preview.folder = "/home/u/";
    settle();
    EXPECT_FALSE(shows("What this computer"));
    EXPECT_TRUE(shows("Home folder"));
}

TEST_F(PreviewScene, ErrorReplacesStartingLineAndHint) {
    preview.error = "no such program";
    settle();
    EXPECT_TRUE(shows("Couldn't start it: no such program"));
    EXPECT_FALSE(shows("Starting"));
    EXPECT_FALSE(shows("You can reply once it's started."));
    // Close and Back both emit CloseLaunch and Try in Terminal emits TryInTerminal, appended in
    // click order.
    click("Close");
    click("Back");
    click("Try in Terminal");
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<app::Action::CloseLaunch>(actions[0].v));
    EXPECT_TRUE(std::holds_alternative<app::Action::CloseLaunch>(actions[1].v));
    EXPECT_TRUE(std::holds_alternative<app::Action::TryInTerminal>(actions[2].v));
}

TEST(LaunchPreviewSpinner, StillUnderReducedMotion) {
    // The preview hands the frame's environment to the spinner.
    EXPECT_EQ(components::spinner_phase(0, true), components::spinner_phase(12'345, true));
    // Under reduced motion the phase is the same at 0 and 12,345; without it, 0 and 80 already
    // differ.
    EXPECT_NE(components::spinner_phase(0, false), components::spinner_phase(80, false));
}

}  // namespace
