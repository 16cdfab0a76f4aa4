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

std::string name_of(const app::Action& action) { return std::string(app::kActionNames[action.v.index()]); }

TEST(PanelEscape, TheFirstLayerThatAppliesCloses) {
    struct Case {
        const char* what;
        std::optional<View> view;
        bool offer, offer_in_card, preview, chat;
        const char* action;
    };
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
        if (auto* answer = std::get_if<app::Action::AnswerDictationOffer>(&action.v)) {
            EXPECT_FALSE(answer->accept) << c.what;
        }
        if (auto* set = std::get_if<app::Action::SetView>(&action.v)) {
            EXPECT_FALSE(set->view) << c.what;
        }
    }
}

TEST(PanelEscape, DecliningTheOfferLeavesThePanelAndASecondPressClosesIt) {
    model::Model m = with(View::Inbox, true, false, false, false);
    EXPECT_EQ(name_of(app::windows::panel_escape_action(m)), "AnswerDictationOffer");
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
    const KeyPress escape{256};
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
        frame.begin_frame();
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
        input::FrameInput* frame = input::current() ? input::current() : &own;
        if (frame == &own) input::set_current(&own);
        const int key = ImGui::GetKeyIndex(ImGuiKey_Escape);
        if (fc.frame == 0) {
            frame->events().push_back(input::KeyPress{256});
            ImGui::GetIO().KeysDown[key] = true;
            ImGui::GetIO().KeysDownDuration[key] = 0;
        }
        ui::ScreenContext ctx{m, inputs, ui, actions, fc.assets, ui::Environment{"/home/u", 1.7e12, false}};
        height = app::windows::paint_panel_window(ctx, 500);
        if (fc.frame == 0) {
            seen_after = ImGui::IsKeyPressed(key) || !frame->events().empty();
        }
        if (frame == &own) input::set_current(nullptr);
    });
    ASSERT_TRUE(out.ok()) << out.error().full_text();
    EXPECT_FALSE(seen_after);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(name_of(actions[0]), "ClearLaunchPreview");
    EXPECT_GT(height, 0);
}

}  // namespace
