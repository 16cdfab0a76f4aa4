// The reply composer: the draft rules, Enter with and without modifiers,
// and the send button's rule.
#include "ui/chat/composer.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "support.h"
#include "ui/input/frame_input.h"

namespace {

TEST(Drafts, SetAndText) {
    model::Drafts d;
    EXPECT_EQ(d.text(), "");
    d.set("", "ask");  // no recipient: the empty key
    EXPECT_EQ(d.text(), "ask");
    d.recipient = "a1";
    EXPECT_EQ(d.text(), "");
    d.set("a1", "h");
    d.set("a1", "hi");
    EXPECT_EQ(d.drafts.at("a1"), (model::Draft{"hi", 3}));
    EXPECT_EQ(d.next_revision, 3u);
    d.set("a1", "hi");  // unchanged: no new revision
    EXPECT_EQ(d.next_revision, 3u);
    d.set("a1", "");  // emptied: no draft left, the counter stays moved on
    EXPECT_FALSE(d.drafts.contains("a1"));
    EXPECT_EQ(d.next_revision, 3u);
    d.set("gone", "");  // nothing to remove
    EXPECT_EQ(d.drafts.size(), 1u);
}

TEST(Composer, Sendable) {
    model::Agent a;
    a.id = "a1";
    struct Row {
        const char* name;
        std::optional<std::string> recipient;
        std::string text;
        bool sending, sendable;
    };
    const Row rows[] = {
        {"draft for this agent", "a1", "hi", false, true},
        {"white space counts", "a1", " ", false, true},
        {"empty", "a1", "", false, false},
        {"sending", "a1", "hi", true, false},
        {"another recipient", "b2", "hi", false, false},
        {"no recipient", std::nullopt, "hi", false, false},
    };
    for (const Row& row : rows) {
        model::Model m;
        m.sending = row.sending;
        model::Drafts d;
        d.recipient = row.recipient;
        d.set(row.recipient.value_or(""), row.text);
        EXPECT_EQ(ui::chat::sendable(m, d, a), row.sendable) << row.name;
    }
}

struct ComposerScene : ::testing::Test {
    ui_test::Headless gui{{380, 300}};
    model::Model m;
    model::Inputs inputs;
    model::UiState state;
    std::vector<app::Action> actions;
    assets::Assets images;
    input::FrameInput keys;
    model::Agent agent;
    bool shift = false, ctrl = false;
    float above = 0;  // room drawn above the composer

    void SetUp() override {
        input::set_current(&keys);
        agent.id = "a1";
        agent.handle = "ada";
        inputs.drafts.recipient = "a1";
        inputs.drafts.set("a1", "hi");
    }
    void TearDown() override { input::set_current(nullptr); }
    void draw() {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyShift = shift;
        io.KeyCtrl = ctrl;
        io.KeyMods = (ctrl ? ImGuiKeyModFlags_Ctrl : 0) | (shift ? ImGuiKeyModFlags_Shift : 0);
        ui::ScreenContext ctx{m, inputs, state, actions, images, {}};
        if (above > 0) ImGui::Dummy(ImVec2(1, above));
        ui::chat::dictation_composer(ctx, agent);
        ImGui::Button("elsewhere", ImVec2(100, 30));
    }
    void frame(const ui_test::Input& in = {}) {
        keys.begin_frame();
        gui.frame([&] { draw(); }, in);
    }
    void settle() {
        gui.settle([&] { draw(); });
        frame();
        frame();
        actions.clear();
    }
    bool field_active() { return gui.context()->ActiveId != 0; }
    // Clicks the field (at the row's start), which gives it the keyboard.
    // Frames run 1/60 s apart, so two clicks a few frames apart would make a
    // double click, which selects the word under the pointer: each click
    // here stands alone.
    void click_field() {
        ImGui::SetCurrentContext(gui.context());
        ImGui::GetIO().MouseClickedTime[ImGuiMouseButton_Left] = -1e9;
        const ImVec2 at(40, 12);
        frame({at, false});
        frame({at, true});
        frame({at, false});
    }
    void press_enter() {
        keys.record(input::KeyPress{257, false, false, ctrl, shift, false});
        frame({{-1000, -1000}, false, false, ImGuiKey_Enter});
        frame();
    }
    std::size_t replies() {
        std::size_t n = 0;
        for (auto& a : actions) n += std::holds_alternative<app::Action::SendReply>(a.v);
        return n;
    }
};

TEST_F(ComposerScene, EnterByModifier) {
    struct Row {
        const char* name;
        bool shift, ctrl, sending;
        std::size_t replies;
        std::string draft;
    };
    const Row rows[] = {
        {"Enter sends", false, false, false, 1, "hi"},
        {"Ctrl+Enter does not send", false, true, false, 0, "hi"},
        {"Shift+Enter adds a line", true, false, false, 0, "hi\n"},
        {"Enter while sending adds nothing", false, false, true, 0, "hi"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shift = ctrl = false;
        ImGui::SetCurrentContext(gui.context());  // the field lets go of its own copy of the text
        ImGui::ClearActiveID();
        inputs.drafts.set("a1", "hi");
        m.sending = row.sending;
        settle();
        click_field();
        ASSERT_TRUE(field_active());
        actions.clear();
        shift = row.shift;
        ctrl = row.ctrl;
        press_enter();
        EXPECT_EQ(replies(), row.replies);
        EXPECT_EQ(inputs.drafts.text(), row.draft);
        if (row.replies) {
            auto* reply = std::get_if<app::Action::SendReply>(&actions[0].v);
            ASSERT_NE(reply, nullptr);
            EXPECT_EQ(reply->agent_id, "a1");
        }
    }
}

// The App changes the draft while the field has the keyboard: the field shows
// the App's text at once instead of writing its own copy back.
TEST_F(ComposerScene, TheFieldFollowsADraftTheAppChanged) {
    struct Row {
        const char* name;
        std::string app_text;  // the draft the App leaves ("" removes it)
    };
    const Row rows[] = {
        {"the sent reply's draft removed", ""},
        {"dictated words appended", "hi and more"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ImGui::SetCurrentContext(gui.context());
        ImGui::ClearActiveID();
        inputs.drafts.set("a1", "hi");
        settle();
        click_field();
        ASSERT_TRUE(field_active());
        press_enter();
        ASSERT_EQ(replies(), 1u);
        actions.clear();
        inputs.drafts.set("a1", row.app_text);
        frame();
        frame();
        EXPECT_TRUE(field_active());
        EXPECT_EQ(inputs.drafts.text(), row.app_text);
        // Typing goes on from the App's text.
        ImGui::GetIO().AddInputCharacter('x');
        frame();
        EXPECT_EQ(inputs.drafts.text(), row.app_text + "x");
        if (row.app_text.empty()) {
            // A second Enter after the draft was emptied again sends nothing.
            inputs.drafts.set("a1", "");
            frame();
            press_enter();
            EXPECT_EQ(replies(), 0u);
            EXPECT_EQ(inputs.drafts.text(), "");
        }
    }
}

// A chat opens while the panel still has the last view's height: the field
// lies outside the window at first, and takes the focus once it shows.
TEST_F(ComposerScene, TheFocusWaitsForTheFieldToShow) {
    ImGui::SetCurrentContext(gui.context());
    above = 1000;
    frame();
    frame();
    EXPECT_FALSE(field_active());
    above = 0;
    frame();
    frame();
    EXPECT_TRUE(field_active());
}

TEST_F(ComposerScene, EnterOnAnEmptyFieldNeitherSendsNorAddsALine) {
    inputs.drafts.set("a1", "");
    settle();
    click_field();
    ASSERT_TRUE(field_active());
    press_enter();
    EXPECT_EQ(replies(), 0u);
    EXPECT_EQ(inputs.drafts.text(), "");
    EXPECT_FALSE(inputs.drafts.drafts.contains("a1"));
}

TEST_F(ComposerScene, TypingALetterAndDeletingItRemovesTheDraft) {
    inputs.drafts.set("a1", "");
    settle();
    click_field();
    ASSERT_TRUE(field_active());
    const std::uint64_t revision = inputs.drafts.next_revision;
    ImGui::GetIO().AddInputCharacter('x');
    frame();
    EXPECT_EQ(inputs.drafts.text(), "x");
    frame({{-1000, -1000}, false, false, ImGuiKey_Backspace});
    frame();
    EXPECT_EQ(inputs.drafts.text(), "");
    EXPECT_FALSE(inputs.drafts.drafts.contains("a1"));
    EXPECT_EQ(inputs.drafts.next_revision, revision + 1);
    EXPECT_FALSE(ui::chat::sendable(m, inputs.drafts, agent));
}

TEST_F(ComposerScene, FocusIsTakenOncePerCounter) {
    ImGui::SetCurrentContext(gui.context());
    frame();
    frame();
    ASSERT_TRUE(field_active()) << "the first frame asks for the focus";
    // A click elsewhere takes the focus away; it stays away while the
    // counter stands.
    const a11y::Node* elsewhere = nullptr;
    for (const auto& n : gui.accessibility().nodes())
        if (n.label == "elsewhere") elsewhere = &n;
    const ImVec2 at = elsewhere ? elsewhere->rect.GetCenter() : ImVec2(50, 60);
    frame({at, false});
    frame({at, true});
    frame({at, false});
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_FALSE(field_active());
    ++m.compose_focus;
    frame();
    frame();
    EXPECT_TRUE(field_active());
}

TEST_F(ComposerScene, AnotherRecipientDisablesSend) {
    inputs.drafts.recipient = "b2";
    inputs.drafts.set("b2", "for b2");
    settle();
    click_field();
    ASSERT_TRUE(field_active());
    press_enter();
    EXPECT_EQ(replies(), 0u);
    EXPECT_EQ(inputs.drafts.text(), "for b2");  // the field edits the recipient's draft
}

}  // namespace
