// Escape in the panel window: which layer one press closes, and that the
// press is taken out of the frame before the panel's body draws.
#include <gtest/gtest.h>
#include <imgui.h>

#include "app/windows/panel_paint.h"
#include "fixture/harness.h"
#include "ui/input/frame_input.h"
#include "ui/support.h"

namespace {

using model::View;

// Builds a model with the panel on `view` plus any of these layers: a dictation offer (shown in
// the panel or in the card), a launch preview, and a chat with agent a1. The bool order is the
// column order of the case tables below.
model::Model with(std::optional<View> view, bool offer, bool offer_in_card, bool preview, bool chat) {
    model::Model m;
    m.panel = view;
    if (offer) m.dictation_offer = model::DictationOffer{"a speech model", offer_in_card, {}};
    if (preview) m.launch_preview = model::LaunchPreview{};
    if (chat) {
        m.chat = model::Chat{};
        m.chat->agent_id = "a1";
    }
    return m;
}

// Turns an action into its kind's name through the variant index, so cases can compare actions by
// name without comparing their payloads.
std::string name_of(const app::Action& action) { return std::string(app::kActionNames[action.v.index()]); }

TEST(PanelEscape, TheFirstLayerThatAppliesCloses) {
    struct Case {
        const char* what;
        std::optional<View> view;
        bool offer, offer_in_card, preview, chat;
        const char* action;
    };
    // The precedence these rows pin down runs as follows. An offer in the panel wins over
    // everything. An offer shown in the card is ignored by the panel. A preview closes the launch,
    // except under the New Session form. A chat clears the launch preview, except under the Ask
    // view. Anything else closes the panel. For example, Inbox with an offer, a preview and a chat
    // gives AnswerDictationOffer.
    const Case cases[] = {
        {"offer in the panel, over everything", View::Inbox, true, false, true, true, "AnswerDictationOffer"},
        {"offer in the Ask view", View::Assistant, true, false, false, false, "AnswerDictationOffer"},
        {"offer in the card is not the panel's", View::Inbox, true, true, false, false, "SetView"},
        {"offer in the card, preview open", View::Agents, true, true, true, false, "CloseLaunch"},
        {"preview over the inbox", View::Inbox, false, false, true, true, "CloseLaunch"},
        {"preview with no view", std::nullopt, false, false, true, false, "CloseLaunch"},
        {"preview under the New Session form", View::NewSession, false, false, true, false, "SetView"},
        {"chat over the agents list", View::Agents, false, false, false, true, "ClearLaunchPreview"},
        {"chat under the Ask view", View::Assistant, false, false, false, true, "SetView"},
        {"nothing open", View::Inbox, false, false, false, false, "SetView"},
        {"the Show me guide", View::ShowMe, false, false, false, false, "SetView"},
    };
    for (const Case& c : cases) {
        app::Action action =
            app::windows::panel_escape_action(with(c.view, c.offer, c.offer_in_card, c.preview, c.chat));
        EXPECT_EQ(name_of(action), c.action) << c.what;
        // Escape answers the offer as a decline, never an accept.
        if (auto* answer = std::get_if<app::Action::AnswerDictationOffer>(&action.v)) {
            EXPECT_FALSE(answer->accept) << c.what;
        }
        // A SetView with no view closes the panel instead of switching it.
        if (auto* set = std::get_if<app::Action::SetView>(&action.v)) {
            EXPECT_FALSE(set->view) << c.what;
        }
    }
}

TEST(PanelEscape, DecliningTheOfferLeavesThePanelAndASecondPressClosesIt) {
    model::Model m = with(View::Inbox, true, false, false, false);
    EXPECT_EQ(name_of(app::windows::panel_escape_action(m)), "AnswerDictationOffer");
    // Resetting the offer by hand stands in for the app's handling of the decline. The second
    // press then falls through every layer to the plain close.
    m.dictation_offer.reset();  // the answer drops the offer
    EXPECT_EQ(name_of(app::windows::panel_escape_action(m)), "SetView");
}

TEST(PanelEscape, OnlyAPlainPressIsTakenAndOnlyOnce) {
    using input::KeyPress;
    struct Case {
        const char* what;
        std::vector<input::Event> events;
        bool taken;
        std::size_t left;
    };
    // 256 is the code these cases use for Escape. The other KeyPress fields, as the row labels
    // name them, mark auto-repeat, Ctrl and Shift.
    const KeyPress escape{256};
    // Only a plain first press is taken. A press with a modifier or an auto-repeat stays in the
    // frame's events, and other keys are left alone (two events remain). Each call takes at most
    // one press, so two presses leave one behind.
    const Case cases[] = {
        {"a plain press", {escape}, true, 0},
        {"no key", {}, false, 0},
        {"another key", {KeyPress{'A'}, input::Typed{U'a'}}, false, 2},
        {"with Ctrl", {KeyPress{256, false, false, true}}, false, 1},
        {"with Shift", {KeyPress{256, false, false, false, true}}, false, 1},
        {"an auto-repeat", {KeyPress{256, true}}, false, 1},
        {"two presses: one per call", {escape, escape}, true, 1},
    };
    for (const Case& c : cases) {
        input::FrameInput frame;
        for (const auto& e : c.events) frame.record(e);
        // Events recorded before begin_frame are the ones take_escape_key finds through the
        // current frame's event list.
        frame.begin_frame();
        // take_escape_key reads the current frame input, so this local frame is installed only for
        // the call. It is cleared right after so no later case sees a pointer to a destroyed
        // frame.
        input::set_current(&frame);
        EXPECT_EQ(app::windows::take_escape_key(), c.taken) << c.what;
        EXPECT_EQ(frame.events().size(), c.left) << c.what;
        input::set_current(nullptr);
    }
}

// Drawn through the offscreen surface: the press becomes one action, and no
// widget drawn after the entry sees Escape, in the event list or the key
// state.
TEST(PanelEscape, ThePanelEntryTakesThePressBeforeTheBody) {
    if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
    auto harness = fixture::Harness::start(1);
    ASSERT_TRUE(harness.ok()) << harness.error().full_text();
    // With Agents and a chat open, the table above gives ClearLaunchPreview for Escape.
    model::Model m = with(View::Agents, false, false, false, true);
    m.engine.state = model::EngineHealth::State::Ready;
    model::Inputs inputs;
    model::UiState ui;
    std::vector<app::Action> actions;
    bool seen_after = true;
    float height = -1;
    fixture::RenderRequest req;
    auto out = (*harness)->render(req, [&](fixture::FrameContext& fc) {
        input::FrameInput own;
        // Uses the harness's frame input when one is installed, otherwise a local one installed
        // just for this callback and removed at its end.
        input::FrameInput* frame = input::current() ? input::current() : &own;
        if (frame == &own) input::set_current(&own);
        const int key = ImGui::GetKeyIndex(ImGuiKey_Escape);
        if (fc.frame == 0) {
            // On frame 0 only, the press is put in both places a widget could see it: the event
            // list, and the toolkit's key state with a duration of 0, which counts as pressed this
            // frame.
            frame->events().push_back(input::KeyPress{256});
            ImGui::GetIO().KeysDown[key] = true;
            ImGui::GetIO().KeysDownDuration[key] = 0;
        }
        ui::ScreenContext ctx{m, inputs, ui, actions, fc.assets, ui::Environment{"/home/u", 1.7e12, false}};
        height = app::windows::paint_panel_window(ctx, 500);
        if (fc.frame == 0) {
            // Checked after the whole panel has drawn. seen_after starts true, so a render that
            // never runs frame 0 also fails the test.
            seen_after = ImGui::IsKeyPressed(key) || !frame->events().empty();
        }
        if (frame == &own) input::set_current(nullptr);
    });
    ASSERT_TRUE(out.ok()) << out.error().full_text();
    EXPECT_FALSE(seen_after);
    // Exactly one action over all frames: the single press turned into one action and was not seen
    // again later.
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(name_of(actions[0]), "ClearLaunchPreview");
    EXPECT_GT(height, 0);
}

// A drop-down list or a row's menu open in the panel is its topmost layer:
// the first Escape closes only that (whether or not the toolkit's keyboard
// navigation closed it already), the second one the panel's own layer.
TEST(PanelEscape, APopupInThePanelClosesFirst) {
    if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
    auto harness = fixture::Harness::start(1);
    ASSERT_TRUE(harness.ok()) << harness.error().full_text();
    // The run is repeated with a focused text field inside the popup and without one. Escape must
    // close the popup either way, whether or not the toolkit's keyboard navigation has already
    // closed it.
    for (const bool field_holds_keys : {false, true}) {
        SCOPED_TRACE(field_holds_keys ? "a field in the list has the keyboard"
                                      : "the list has nothing active");
        model::Model m = with(View::NewSession, false, false, false, false);
        m.engine.state = model::EngineHealth::State::Ready;
        model::Inputs inputs;
        model::UiState ui;
        std::vector<app::Action> actions;
        std::vector<bool> open_after;
        std::string filter;
        const int key = ImGuiKey_Escape;  // the offscreen surface maps each key to itself
        // The popup opens on frame 1. The press on frame 3 should close only the popup, and the
        // one on frame 6 the panel's own layer.
        auto escape_in = [](int frame) { return frame == 3 || frame == 6; };
        fixture::RenderRequest req;
        // A fixed count of eight frames guarantees that both presses and the frame after each one
        // are drawn.
        req.min_frames = req.max_frames = 8;
        auto out = (*harness)->render(
            req,
            [&](fixture::FrameContext& fc) {
                // Only the event-list half of the press goes in here. The key-state half is set by
                // the second callback before the frame starts.
                if (escape_in(fc.frame) && input::current() != nullptr)
                    input::current()->events().push_back(input::KeyPress{256});
                ui::ScreenContext ctx{m,       inputs,    ui,
                                      actions, fc.assets, ui::Environment{"/home/u", 1.7e12, false}};
                app::windows::paint_panel_window(ctx, 500);
                // Opened after the panel has drawn, so on frame 1 the panel's Escape handling runs
                // before the popup exists.
                if (fc.frame == 1) ImGui::OpenPopup("more-list");
                if (ImGui::BeginPopup("more-list")) {
                    if (field_holds_keys) {
                        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
                        filter.reserve(32);
                        ImGui::InputText("##filter", filter.data(), filter.capacity());
                    }
                    ImGui::TextUnformatted("Get an agent");
                    ImGui::EndPopup();
                }
                open_after.push_back(ImGui::IsPopupOpen("more-list"));
            },
            [&](int next) {
                ImGuiIO& io = ImGui::GetIO();
                // Runs before frame `next`. Setting the duration to -1 on a press frame makes the
                // toolkit count the key as newly pressed rather than held since an earlier frame.
                io.KeysDown[key] = escape_in(next);
                io.KeysDownDuration[key] = escape_in(next) ? -1.0f : io.KeysDownDuration[key];
            });
        ASSERT_TRUE(out.ok()) << out.error().full_text();
        ASSERT_GE(open_after.size(), 7u);
        // The popup is still open just before the first press, and closed on the frame of that
        // press.
        EXPECT_TRUE(open_after[2]);
        EXPECT_FALSE(open_after[3]);
        // Only one action comes from two presses: the first closed the popup alone, and the second
        // produced the panel's close.
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(name_of(actions[0]), "SetView");
    }
}

}  // namespace
