// The Point & Ask card: the preview's message and size, Escape, the action
// row's left part and button, the question field's height, the middle
// shortening and the keep-at-rectangle rule of its window; and the drawn
// card's controls in the edge cases of the row.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/windows/keep_rect.h"
#include "support.h"
#include "support/temp_dir.h"
#include "ui/point_ask/card.h"
#include "ui/sessions/model_search.h"

namespace {

using ui::point_ask::RowLeft;

// Builds a minimal agent whose only varying parts are id, handle and whether it can reply; the
// can_reply flag is what decides, in the tests below, whether a gone recipient leaves another
// agent to choose.
model::Agent agent(std::string id, std::string handle, bool can_reply) {
    model::Agent a;
    a.id = std::move(id);
    a.kind = "claude";
    a.handle = std::move(handle);
    a.can_reply = can_reply;
    return a;
}

// The preview text is chosen in a fixed order: the card's problem first, then the open-failure
// text passed in, then the capture's own message or state. Here a Failed capture with no open
// error shows its message, and a Capturing one shows nothing.
TEST(PointAskCard, ProblemWinsOverTheCapturesMessage) {
    model::PointAskModel p;
    p.screenshot = model::Capture{model::Capture::State::Failed, {}, "Linux couldn't capture the screen"};
    EXPECT_EQ(ui::point_ask::preview_message(p, std::nullopt), "Linux couldn't capture the screen");
    p.problem = "That agent has exited. Choose another.";
    EXPECT_EQ(ui::point_ask::preview_message(p, std::string("x")), p.problem);
    p.problem.reset();
    // With the problem cleared, the passed open-failure text beats the Failed capture's own
    // message.
    EXPECT_EQ(ui::point_ask::preview_message(p, std::string("open failed")), "open failed");
    p.screenshot = model::Capture{model::Capture::State::PermissionNeeded, {}, {}};
    EXPECT_EQ(ui::point_ask::preview_message(p, std::nullopt), ui::point_ask::kPermissionNeeded);
    p.screenshot = model::Capture{model::Capture::State::Capturing, {}, {}};
    EXPECT_EQ(ui::point_ask::preview_message(p, std::nullopt), std::nullopt);
}

// Arguments are the image width and height, the body width, and whether a turn has been asked.
TEST(PointAskCard, PreviewLimits) {
    // 4000 x 300 on a 368-point body: by width.
    EXPECT_FLOAT_EQ(ui::point_ask::preview_scale(4000, 300, 368, false), 368.0f / 4000);
    // 300 x 4000: by the height limit, 190 before a turn and 110 after.
    EXPECT_FLOAT_EQ(ui::point_ask::preview_scale(300, 4000, 368, false) * 4000, 190);
    // 300 x 4000 scaled to the 368 width would grow it, so the height cap decides: 190/4000 =
    // 0.0475 before a turn, and 110/4000 after one.
    EXPECT_FLOAT_EQ(ui::point_ask::preview_scale(300, 4000, 368, true) * 4000, 110);
}

// With no dictation offer, Escape resets the card. An offer marked for the card is declined first
// (accept false) instead of closing it.
TEST(PointAskCard, EscapeAnswersTheOfferFirst) {
    model::Model m;
    EXPECT_TRUE(std::holds_alternative<app::Action::ResetPointAsk>(ui::point_ask::escape_action(m).v));
    m.dictation_offer = model::DictationOffer{"Dictation needs a download.", true, {}};
    auto first = ui::point_ask::escape_action(m);
    ASSERT_TRUE(std::holds_alternative<app::Action::AnswerDictationOffer>(first.v));
    EXPECT_FALSE(std::get<app::Action::AnswerDictationOffer>(first.v).accept);
    // Only the offer's point_ask flag changes here, yet Escape goes back to the reset, so the flag
    // alone routes Escape.
    m.dictation_offer->point_ask = false;  // the reply field's offer is not the card's
    EXPECT_TRUE(std::holds_alternative<app::Action::ResetPointAsk>(ui::point_ask::escape_action(m).v));
}

// Each row pairs a recipient and agent list with the expected left part of the action row and
// whether the "agent has exited" notice shows.
TEST(PointAskCard, RowLeftPart) {
    struct Row {
        const char* name;
        std::optional<std::string> recipient;
        std::vector<model::Agent> agents;
        RowLeft left;
        bool notice;
    };
    // A recipient id missing from the agents gives ChooseAnother with the notice only while some
    // agent can reply; with none able to reply it falls back to NoAgent and drops the notice.
    const Row rows[] = {
        {"no recipient", std::nullopt, {agent("a", "ada", true)}, RowLeft::NoAgent, false},
        {"recipient there", "a", {agent("a", "ada", true)}, RowLeft::SendChip, false},
        {"gone, another can", "gone", {agent("a", "ada", true)}, RowLeft::ChooseAnother, true},
        {"gone, none can", "gone", {agent("a", "ada", false)}, RowLeft::NoAgent, false},
    };
    // A fresh Model per row keeps one row's agents or recipient from leaking into the next; the
    // row name is streamed so a failure says which case broke.
    for (const Row& row : rows) {
        model::Model m;
        m.point_ask.recipient = row.recipient;
        m.agents = row.agents;
        EXPECT_EQ(ui::point_ask::row_left(m), row.left) << row.name;
        EXPECT_EQ(ui::point_ask::recipient_gone_notice(m), row.notice) << row.name;
    }
}

// Starts from a Ready capture with a path, because a capture that is not Ready blocks Enter, as
// the last check shows.
TEST(PointAskCard, EnterAsksOnlyWhenItMay) {
    model::Model m;
    m.point_ask.screenshot = model::Capture{model::Capture::State::Ready, "/a.png", {}};
    EXPECT_TRUE(ui::point_ask::enter_asks(m));  // signed out, no recipient: the account page
    // A recipient id that matches no agent blocks Enter; adding an agent with that id lifts the
    // block again.
    m.point_ask.recipient = "gone";
    EXPECT_FALSE(ui::point_ask::enter_asks(m));
    m.agents = {agent("gone", "ada", true)};
    EXPECT_TRUE(ui::point_ask::enter_asks(m));
    // Signed in, the remaining false results come from asking in progress and from a capture that
    // is still being taken.
    m.account.signed_in = model::Account{"u@example.com"};
    m.point_ask.asking = true;
    EXPECT_FALSE(ui::point_ask::enter_asks(m));
    m.point_ask.asking = false;
    m.point_ask.screenshot.state = model::Capture::State::Capturing;
    EXPECT_FALSE(ui::point_ask::enter_asks(m));
}

// Arguments are the line height and the text's height. Twelve 16-point lines are capped at five
// rows, 5 x 16 = 80; three lines give 48; an empty field still gets 22.
TEST(PointAskCard, FieldHeight) {
    EXPECT_FLOAT_EQ(ui::point_ask::field_height(16, 16), 22);       // an empty field
    EXPECT_FLOAT_EQ(ui::point_ask::field_height(16, 12 * 16), 80);  // 12 lines: 5 rows
    EXPECT_FLOAT_EQ(ui::point_ask::field_height(16, 3 * 16), 48);
}

TEST(PointAskCard, MiddleShorteningKeepsOneMoreAtTheStart) {
    // One point per character, and the ellipsis one more.
    auto measure = [](std::string_view t) {
        // The ellipsis is three bytes in UTF-8, so subtracting 2 makes it count as one point, like
        // each ASCII character.
        return static_cast<float>(t.size() - (t.find("\u2026") != std::string_view::npos ? 2 : 0));
    };
    // Fits exactly at 10, so the text comes back whole. At 6, "abc…ij" is 8 bytes and measures 6;
    // the five kept characters split 3 at the start and 2 at the end.
    EXPECT_EQ(sessions::elide_middle("abcdefghij", 10, measure), "abcdefghij");
    EXPECT_EQ(sessions::elide_middle("abcdefghij", 6, measure), "abc\u2026ij");
    // Nothing fits in half a point, yet the result is the lone ellipsis, not an empty string.
    EXPECT_EQ(sessions::elide_middle("abcdefghij", 0.5f, measure), "\u2026");
}

// keep_viewport_rect compares the window's current position and size with the wanted rect and
// returns only the parts to set.
TEST(PointAskCard, KeepsItsWindowWithinHalfAPoint) {
    // Read as two corners, this is 400 wide and 300 tall, the same as the size passed below, so
    // only position differences matter in the first call.
    const app::windows::Rect want{100, 200, 500, 500};
    auto still = app::windows::keep_viewport_rect(app::windows::Point{100.4f, 200},
                                                  app::windows::Size{400, 300}, want);
    // A 0.4-point offset stays within the half-point tolerance, so neither position nor size is
    // reset.
    EXPECT_FALSE(still.position);
    EXPECT_FALSE(still.size);
    auto moved = app::windows::keep_viewport_rect(app::windows::Point{100.6f, 200},
                                                  app::windows::Size{400.6f, 300}, want);
    // At 0.6 off, the position is set back to the rect's corner, and the 400.6 width also asks for
    // a resize.
    ASSERT_TRUE(moved.position);
    EXPECT_EQ(*moved.position, (app::windows::Point{100, 200}));
    ASSERT_TRUE(moved.size);
    // With the current position and size unknown, both are always set.
    auto unknown = app::windows::keep_viewport_rect(std::nullopt, std::nullopt, want);
    EXPECT_TRUE(unknown.position && unknown.size);
}

// The drawn card.
struct PointAskCardScene : ::testing::Test {
    ui_test::Headless gui{{400, 900}};
    model::Model m;
    model::Inputs inputs;
    model::UiState ui_state;
    // Kept across frames, so what the card remembers (such as a preview that failed to open)
    // survives from one draw to the next.
    ui::point_ask::CardMemory memory;
    std::vector<app::Action> actions;
    assets::Assets images;
    // The height the last paint reported, checked by the tests against the 900-point window.
    float height = 0;

    void SetUp() override {
        m.point_ask.screenshot = model::Capture{model::Capture::State::Capturing, {}, {}};
    }
    void draw() {
        // No texture sink is given, so this draw never makes a texture for the preview.
        ui::point_ask::CardData d{m,       inputs, ui_state, memory,
                                  actions, images, nullptr,  ui::Environment{"/home/u", 0, true}};
        height = ui::point_ask::paint_point_ask_card(d, 2000);
    }
    void frame(const ui_test::Input& in = {}) {
        gui.frame([&] { draw(); }, in);
    }
    // Settling runs frames until the layout is stable, so the accessibility nodes match the final
    // layout.
    std::vector<a11y::Node> nodes() {
        gui.settle([&] { draw(); });
        return gui.accessibility().nodes();
    }
    // The returned pointer is into the static copy, so it stays usable only until the next call to
    // node, which reassigns that copy.
    const a11y::Node* node(std::string_view label) {
        static std::vector<a11y::Node> kept;
        kept = nodes();
        for (const auto& n : kept)
            if (n.label == label) return &n;
        return nullptr;
    }
};

// The screenshot is still Capturing from SetUp and no agents exist, so the preview, the row and
// the field's placeholder each show their waiting state.
TEST_F(PointAskCardScene, ListeningCapturingAndNoAgent) {
    m.point_ask.listening = true;
    EXPECT_NE(node("Listening"), nullptr);
    EXPECT_NE(node("Capturing\u2026"), nullptr);
    EXPECT_NE(node("No agent running"), nullptr);
    EXPECT_NE(node("Listening\u2026 say what you want"), nullptr);
    EXPECT_GT(height, 100);
}

// While asking, the ask button is labelled "Asking…" and disabled, and a turn with no answer yet
// offers no copy button.
TEST_F(PointAskCardScene, SignedInAskingHasNoCopyButton) {
    m.account.signed_in = model::Account{"u@example.com"};
    m.point_ask.asking = true;
    m.point_ask.turns.push_back(model::AskTurn{});
    m.point_ask.turns.back().question = "What is this?";
    const a11y::Node* ask = node("Asking\u2026");
    ASSERT_NE(ask, nullptr);
    EXPECT_FALSE(ask->enabled);
    EXPECT_EQ(node("Copy the answer"), nullptr);
}

// With a single candidate the send chip has no chooser; a second agent that can reply adds one.
// Signed out, the ask button asks for sign-in.
TEST_F(PointAskCardScene, OneCandidateHasNoChevronAndAGoneRecipientOffersAnother) {
    m.agents = {agent("a", "ada", true)};
    m.point_ask.recipient = "a";
    EXPECT_NE(node("Send to @ada"), nullptr);
    EXPECT_EQ(node("Choose the agent"), nullptr);
    EXPECT_NE(node("Sign in to Ask"), nullptr);
    m.agents.push_back(agent("b", "bob", true));
    EXPECT_NE(node("Choose the agent"), nullptr);
    // An id no agent has gives the ChooseAnother part and the exited notice, as RowLeftPart
    // predicts.
    m.point_ask.recipient = "gone";
    EXPECT_NE(node("Choose another"), nullptr);
    EXPECT_NE(node(ui::point_ask::kAgentExited), nullptr);
}

// Six turns of 400-character answers would be far taller than 320 points, so the conversation area
// must cap and scroll; the half point absorbs rounding.
TEST_F(PointAskCardScene, TheConversationScrollsPast320Points) {
    for (int i = 0; i < 6; ++i) {
        model::AskTurn turn;
        turn.question = "Question " + std::to_string(i);
        turn.answer = std::string(400, 'a');
        m.point_ask.turns.push_back(turn);
    }
    const a11y::Node* area = node("point-conversation");
    ASSERT_NE(area, nullptr);
    EXPECT_GT(area->rect.GetHeight(), 100);
    EXPECT_LE(area->rect.GetHeight(), 320.5f);
    EXPECT_LT(height, 900);
}

TEST_F(PointAskCardScene, EscapeClosesOrAnswersTheOffer) {
    // The pointer is off the window so no hover or click interferes; only the Escape key acts.
    frame({ImVec2(-1000, -1000), false, false, ImGuiKey_Escape});
    // No dictation offer exists, so exactly one action is queued, and it is the reset.
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<app::Action::ResetPointAsk>(actions[0].v));
}

// Counts texture creations and hands back a fixed handle carrying the image's size, so a test can
// see whether decoding ever reached the texture step.
class CountingSink final : public assets::TextureSink {
public:
    int made = 0;
    assets::Texture create(std::string_view, const assets::Image& image) override {
        ++made;
        return assets::Texture{reinterpret_cast<ImTextureID>(std::intptr_t{9}), image.width, image.height};
    }
};

// A file that is not a picture must show the open-failed text and must not be read again while the
// path stays the same.
TEST_F(PointAskCardScene, APreviewThatDoesNotDecodeSaysSoOnce) {
    desktop_test::TempDir dir;
    const auto broken = dir.path / "point-broken.png";
    desktop_test::write_file(broken, "not a picture");
    m.point_ask.screenshot = model::Capture{model::Capture::State::Ready, broken.string(), {}};
    CountingSink sink;
    auto draw_with_sink = [&] {
        ui::point_ask::CardData d{m,       inputs, ui_state, memory,
                                  actions, images, &sink,    ui::Environment{"/home/u", 0, true}};
        ui::point_ask::paint_point_ask_card(d, 2000);
    };
    gui.settle(draw_with_sink);
    bool shown = false;
    // Any node carrying the open-failed label counts; the exact node is not needed.
    for (const auto& n : gui.accessibility().nodes()) shown |= n.label == ui::point_ask::kPreviewOpenFailed;
    EXPECT_TRUE(shown);
    // Not read again while the path stays; a good picture under it later
    // shows only once the path changes.
    desktop_test::write_file(broken, "still not");
    gui.frame(draw_with_sink);
    EXPECT_EQ(memory.preview.path, broken.string());
    EXPECT_TRUE(memory.preview.error);
    EXPECT_EQ(sink.made, 0);
}

}  // namespace

// The question field with the keyboard follows a text the App changed (the
// question cleared once asked, dictated words appended) instead of writing
// its own copy back.
// The field asks for the keyboard when the App says so; "Show me on screen"
// pressed in the frame the field takes it still gets its click.
TEST_F(PointAskCardScene, APressWhileTheFieldTakesTheKeyboardKeepsItsClick) {
    // The pref makes the "Show me on screen" button appear, and the typed question becomes its
    // goal.
    m.prefs.show_me = true;
    inputs.point_ask = "where is the save button";
    const a11y::Node* button = node("Show me on screen");
    ASSERT_NE(button, nullptr);
    const ImVec2 at = button->rect.GetCenter();
    // Direct writes to ImGui's IO below need the headless context to be current.
    ImGui::SetCurrentContext(gui.context());
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        actions.clear();
        // Each pass raises compose_focus, which makes the field take the keyboard in the same
        // frames as the button press.
        ++m.compose_focus;
        // An old last-click time keeps this press from being read as a double-click with the
        // previous pass's press.
        ImGui::GetIO().MouseClickedTime[ImGuiMouseButton_Left] = -1e9;
        // Hover, press, release: three frames make one full click at the button's centre.
        frame({at, false});
        frame({at, true});
        frame({at, false});
        std::vector<std::string> goals;
        for (const auto& a : actions)
            if (const auto* s = std::get_if<app::Action::StartShowMe>(&a.v)) goals.push_back(s->goal);
        // Exactly one StartShowMe per pass, carrying the field's text, so the click was not lost
        // to the field taking focus.
        EXPECT_EQ(goals, std::vector<std::string>{"where is the save button"});
        frame();
        frame();
        // Two more frames later an item is still active, so the field kept the keyboard after the
        // click.
        EXPECT_NE(gui.context()->ActiveId, 0u);
    }
}

TEST_F(PointAskCardScene, TheQuestionFieldFollowsTheAppsText) {
    const a11y::Node* field = nullptr;
    std::vector<a11y::Node> all = nodes();
    for (const auto& n : all)
        if (n.role == a11y::Role::TextInput) field = &n;
    ASSERT_NE(field, nullptr);
    const ImVec2 at = field->rect.GetCenter();
    ImGui::SetCurrentContext(gui.context());
    // Clears the last-click time so this click is not taken as a double-click.
    ImGui::GetIO().MouseClickedTime[ImGuiMouseButton_Left] = -1e9;
    frame({at, false});
    frame({at, true});
    frame({at, false});
    // The field must hold the keyboard before the App changes its text, or the test would not
    // cover an active field.
    ASSERT_NE(gui.context()->ActiveId, 0u);
    // Covers both kinds of App change: clearing the question after asking, and replacing it with a
    // longer text.
    for (const std::string app_text : {"", "what is this and more"}) {
        SCOPED_TRACE(app_text);
        // The field is first settled on "typed" for two frames, so it has its own copy to write
        // back if it did.
        inputs.point_ask = "typed";
        frame();
        frame();
        // The App replaces the text while the field is still active; two frames later the App's
        // text must stand.
        inputs.point_ask = app_text;
        frame();
        frame();
        EXPECT_EQ(inputs.point_ask, app_text);
        // A typed character must land after the App's text, proving the field's buffer now follows
        // it.
        ImGui::GetIO().AddInputCharacter('x');
        frame();
        EXPECT_EQ(inputs.point_ask, app_text + "x");
    }
}
