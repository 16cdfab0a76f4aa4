// The agent question card and its box: the three forms, picks kept across
// questions, "Send answers" and "Don't answer", the status line, the full
// request, the option colours and the number keys, on a headless context
// with synthetic pointer and key input between frames.
#include "ui/cards/question_card.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/json/reader.h"
#include "support.h"
#include "ui/cards/number_keys.h"
#include "ui/cards/option_button.h"
#include "ui/cards/question_box.h"
#include "ui/components/text_field.h"
#include "ui/input/frame_input.h"

namespace {

using model::AgentAnswer;
using Kind = model::AgentAnswer::Kind;

// Parses the JSON and builds an Agent from it; on either failure the test is marked failed and a
// default Agent comes back so the test keeps running.
model::Agent read_agent(std::string_view json) {
    auto v = pv::json::parse(json);
    EXPECT_TRUE(v.ok()) << json;
    auto a = model::Agent::deserialize_value(*v);
    EXPECT_TRUE(a.ok()) << json << (a.ok() ? "" : a.error().message);
    return a.ok() ? *a : model::Agent{};
}

// The fixed part sets id a1 and prompt p1, which the tests use as keys into answered, delivery and
// pending picks. The prefix ends with a comma, so the caller's text must be one or more members
// without a leading comma.
std::string agent_json(std::string_view kind_and_more) {
    return std::string(R"({"id":"a1","kind":"claude","handle":"ada","pid":1,"state":"needs_input",)"
                       R"("promptId":"p1","canReply":true,"stateSource":"hook",)") +
           std::string(kind_and_more) + "}";
}

struct Card : ::testing::Test {
    ui_test::Headless gui{{380, 700}};
    model::Model m;
    model::Inputs inputs;
    model::UiState state;
    std::vector<app::Action> actions;
    assets::Assets images;
    // Installed as the current input in SetUp and removed in TearDown, so the box's number-key
    // checks read these events.
    input::FrameInput keys;
    model::Agent agent;
    // A field drawn after the box, so the tests can see which typed characters the box leaves for
    // later widgets.
    std::string typed_after;  // a text field drawn after the box
    // Passed to the box on each draw; it turns the number-key handling on.
    bool number_keys = true;

    void SetUp() override { input::set_current(&keys); }
    void TearDown() override { input::set_current(nullptr); }

    void draw_box() {
        ui::ScreenContext ctx{m, inputs, state, actions, images, {}};
        ui::chat::agent_question_box(ctx, agent, number_keys);
        components::text_field("after", typed_after, "after", 200);
    }
    // begin_frame runs before each frame, so events recorded since the last frame become this
    // frame's events.
    void frame(const ui_test::Input& in = {}) {
        keys.begin_frame();
        gui.frame([&] { draw_box(); }, in);
    }
    // An empty role keeps every node; otherwise only nodes whose role word matches.
    std::vector<std::string> labels(std::string_view role = "") {
        std::vector<std::string> out;
        for (const auto& n : gui.accessibility().nodes())
            if (role.empty() || a11y::role_word(n.role) == role) out.push_back(n.label);
        return out;
    }
    const a11y::Node* node(std::string_view label) {
        for (const auto& n : gui.accessibility().nodes())
            if (n.label == label) return &n;
        return nullptr;
    }
    // A click takes three frames, hover, press, release, at the node's centre; a missing node
    // fails the test here.
    void click(std::string_view label) {
        const a11y::Node* n = node(label);
        ASSERT_NE(n, nullptr) << label;
        const ImVec2 at = n->rect.GetCenter();
        frame({at, false});
        frame({at, true});
        frame({at, false});
    }
    // Answers appended, in order.
    std::vector<AgentAnswer> answers() {
        std::vector<AgentAnswer> out;
        for (auto& a : actions)
            if (auto* answer = std::get_if<app::Action::AnswerAgent>(&a.v)) out.push_back(answer->answer);
        return out;
    }
    // Settles the new agent's card and then clears actions, so later checks see only what the
    // test's clicks produce.
    void start(std::string_view json) {
        agent = read_agent(agent_json(json));
        gui.settle([&] { draw_box(); });
        actions.clear();
    }
};

// Only the exact lowercase words "plan" and "choice" choose those forms; any other word, "Plan"
// included, and a missing kind fall back to Permission.
TEST(QuestionForm, ByKindWord) {
    struct Row {
        std::optional<std::string> kind;
        ui::cards::QuestionForm form;
    };
    const Row rows[] = {
        {"plan", ui::cards::QuestionForm::Plan},
        {"choice", ui::cards::QuestionForm::Choice},
        {"permission", ui::cards::QuestionForm::Permission},
        {"other", ui::cards::QuestionForm::Permission},
        {"Plan", ui::cards::QuestionForm::Permission},
        {std::nullopt, ui::cards::QuestionForm::Permission},
    };
    for (const Row& row : rows) {
        model::Agent a;
        a.question_kind = row.kind;
        EXPECT_EQ(ui::cards::question_form(a), row.form) << row.kind.value_or("none");
    }
}

// No delivery state yet reads the same as Sending.
TEST(QuestionStatus, ByDelivery) {
    using D = model::AnswerDelivery;
    EXPECT_EQ(ui::cards::question_status(std::nullopt).text, "Sending…");
    EXPECT_EQ(ui::cards::question_status(D::Sending).text, "Sending…");
    EXPECT_EQ(ui::cards::question_status(D::Sending).color, theme::white(140));
    EXPECT_EQ(ui::cards::question_status(D::Sent).text, "Sent");
    EXPECT_EQ(ui::cards::question_status(D::Sent).color, theme::kSuccess);
    EXPECT_EQ(ui::cards::question_status(D::Unsure).text, "Not sure it went in. Check its terminal.");
    EXPECT_EQ(ui::cards::question_status(D::Unsure).color, theme::kAccent);
}

// The last argument is hover, per the disabled case below; selection gives the full success
// colours whatever the disabled flag.
TEST(OptionButton, ColoursAndLabel) {
    using question::option_look;
    // Selected: full colours, disabled or not.
    for (bool disabled : {false, true}) {
        auto look = option_look(true, disabled, false, false);
        EXPECT_EQ(look.fill, theme::at_alpha(theme::kSuccess, 46));
        EXPECT_EQ(look.border, theme::at_alpha(theme::kSuccess, 191));
        EXPECT_EQ(look.marker, theme::kSuccess);
    }
    EXPECT_EQ(option_look(false, false, false, false).fill, theme::white(13));
    EXPECT_EQ(option_look(false, false, false, true).fill, theme::white(23));
    // Disabled scales the idle fill 13 by 0.45, about 5.85, stored as 6; the hover lift to 23 is
    // not applied.
    EXPECT_EQ(option_look(false, true, false, true).fill, theme::white(6));  // 13 x 0.45, hover ignored
    EXPECT_EQ(option_look(false, true, false, false).border, theme::white(12));
    EXPECT_EQ(option_look(false, false, false, false).number, theme::white(204));
    EXPECT_EQ(option_look(false, true, false, false).number, theme::white(92));
    EXPECT_FALSE(option_look(false, false, false, false).marker_border);
    EXPECT_EQ(option_look(false, false, true, false).marker_border, theme::white(36));
    // With the flag false, the 1-based number is prefixed; with it true, the bare label is used.
    EXPECT_EQ(question::option_label(2, "Yes", false), "2. Yes");
    EXPECT_EQ(question::option_label(2, "Yes", true), "Yes");
}

TEST_F(Card, PermissionOptionsWithAndWithoutAlways) {
    // "other" falls back to the permission form: plain Yes and No, plus the hint button.
    start(R"("question":"Run rm?","questionKind":"other")");
    EXPECT_EQ(labels("button"), (std::vector<std::string>{"Use number keys", "1. Yes", "2. No"}));
    start(
        R"("question":"Run rm?","questionKind":"permission","choices":{"questions":[],"always":"Always allow rm"})");
    // An "always" text adds a middle option, so No moves to 3.
    EXPECT_EQ(labels("button"),
              (std::vector<std::string>{"Use number keys", "1. Yes", "2. Always allow rm", "3. No"}));
    click("2. Always allow rm");
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0].kind, Kind::Always);
}

TEST_F(Card, PlanWithAndWithoutDetail) {
    // With a plan detail and no question, the card asks a fixed question and shows the plan text.
    start(R"("questionKind":"plan","questionDetail":"1. Read\n2. Write")");
    EXPECT_NE(node("Its plan is ready. Start on it?"), nullptr);
    EXPECT_NE(node("1. Yes, start on it"), nullptr);
    bool plan_shown = false;
    for (const auto& l : labels())
        if (l.find("Read") != std::string::npos) plan_shown = true;
    EXPECT_TRUE(plan_shown);
    // An empty detail shows no plan text, and the agent's own question replaces the fixed one.
    start(R"("questionKind":"plan","question":"Ship it?","questionDetail":"")");
    EXPECT_NE(node("Ship it?"), nullptr);
    for (const auto& l : labels()) EXPECT_EQ(l.find("Read"), std::string::npos);
    click("2. No, keep planning");
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0].kind, Kind::No);
}

// A lone single-choice question needs no send button: the click answers at once, with the
// zero-based index 1 for B.
TEST_F(Card, SingleChoiceAnswersAtOnce) {
    start(
        R"("questionKind":"choice","choices":{"questions":[{"question":"Which?","options":[{"label":"A"},{"label":"B"}]}]})");
    EXPECT_EQ(node("Send answers"), nullptr);
    click("2. B");
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0].kind, Kind::Picks);
    EXPECT_EQ(answers()[0].picks, (std::vector<std::vector<std::uint64_t>>{{1}}));
}

// With two questions, picks are kept in state.pending_picks under the prompt id until every
// question has one.
TEST_F(Card, TwoQuestionsKeepTheirPicksUntilSent) {
    start(R"("questionKind":"choice","choices":{"questions":[
        {"question":"First?","header":"One","options":[{"label":"A"},{"label":"B"}]},
        {"question":"Second?","header":"Two","multiSelect":true,"options":[{"label":"C"},{"label":"D"},{"label":"E"}]}]})");
    EXPECT_NE(node("One"), nullptr);
    EXPECT_NE(node("Pick any"), nullptr);
    click("Send answers");
    EXPECT_TRUE(answers().empty());  // not ready: nothing picked
    click("2. B");
    click("Send answers");
    EXPECT_TRUE(answers().empty());  // the second question has no pick
    // The multi-select question toggles its options; E is picked and unpicked, leaving only C. In
    // the single-choice question A replaces B.
    click("E");
    click("C");
    click("E");  // toggled off again
    click("1. A");
    EXPECT_EQ(state.pending_picks["p1"][0], (std::set<std::uint64_t>{0}));
    EXPECT_EQ(state.pending_picks["p1"][1], (std::set<std::uint64_t>{0}));
    // D joins C, so the second question holds indices 0 and 1; sending removes the pending picks.
    click("D");
    click("Send answers");
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0].picks, (std::vector<std::vector<std::uint64_t>>{{0}, {0, 1}}));
    EXPECT_FALSE(state.pending_picks.contains("p1"));
}

TEST_F(Card, DontAnswerThenTheAnsweredCard) {
    start(R"("questionKind":"choice","choices":{"questions":[
        {"question":"First?","options":[{"label":"A"}]},{"question":"Second?","options":[{"label":"B"}]}]})");
    // Declining with "Don't answer" sends a No answer.
    click("Don't answer");
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0].kind, Kind::No);

    // Recording the answer under p1 turns the card into its answered form: status line instead of
    // the decline button and number-key hint.
    m.answered["p1"] = answers()[0];
    actions.clear();
    frame();
    frame();
    EXPECT_NE(node("Sending…"), nullptr);
    EXPECT_EQ(node("Don't answer"), nullptr);
    EXPECT_EQ(node("Use number keys"), nullptr);
    // Options still draw but clicking one queues nothing.
    click("1. A");
    EXPECT_TRUE(actions.empty());  // answered: not answered again
    m.answer_delivery["p1"] = model::AnswerDelivery::Unsure;
    frame();
    EXPECT_NE(node("Not sure it went in. Check its terminal."), nullptr);
}

TEST_F(Card, FullRequestToggle) {
    // A detail equal to the question offers no toggle; a different one does.
    start(R"("question":"Run it?","questionDetail":"Run it?")");
    EXPECT_EQ(node("Show full request"), nullptr);
    start(R"("question":"Run it?","questionDetail":"rm -rf build")");
    click("Show full request");
    // Expanded requests are kept in state.request_details by prompt id, and the next frame shows
    // the detail text.
    EXPECT_TRUE(state.request_details.contains("p1"));
    frame();
    EXPECT_NE(node("rm -rf build"), nullptr);
    click("Hide full request");
    EXPECT_FALSE(state.request_details.contains("p1"));
}

TEST_F(Card, NumberKeys) {
    // The options are Yes, Always and No, so key 2 means Always.
    start(R"("question":"Run rm?","choices":{"questions":[],"always":"Always"})");
    // Without focus on the hint a number does nothing.
    keys.record(input::KeyPress{'2'});
    frame();
    EXPECT_TRUE(answers().empty());
    // Clicking the hint gives it focus and queues no action.
    click("Use number keys");
    ASSERT_TRUE(actions.empty());

    struct Row {
        const char* name;
        input::KeyPress press;
        bool taken;
        std::optional<Kind> answer;
    };
    // Modified, repeated and 0 presses are left alone. 5, beyond the three options, is taken but
    // answers nothing; 2 answers Always.
    const Row rows[] = {
        {"Shift+2", {'2', false, false, false, true, false}, false, std::nullopt},
        {"a held repeat", {'2', true}, false, std::nullopt},
        {"Ctrl+2", {'2', false, false, true}, false, std::nullopt},
        {"0", {'0'}, false, std::nullopt},
        {"5: no such option", {'5'}, true, std::nullopt},
        {"2", {'2'}, true, Kind::Always},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        actions.clear();
        keys.record(row.press);
        // Each press is recorded with its typed character, so a taken press removes two events.
        keys.record(input::Typed{static_cast<char32_t>(row.press.key)});
        keys.begin_frame();
        ImGui::SetCurrentContext(gui.context());
        // The character also goes into ImGui's queue; a taken press must empty it so the field
        // drawn after the box sees nothing.
        ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(row.press.key));
        std::size_t events_before = keys.events().size();
        // Draw with the events of this frame (begin_frame was called above);
        // what is left of the typed characters after the box is what a text
        // field drawn after it would read.
        int queued = -1;
        gui.frame([&] {
            draw_box();
            queued = ImGui::GetIO().InputQueueCharacters.Size;
        });
        EXPECT_EQ(keys.events().size(), row.taken ? events_before - 2 : events_before);
        EXPECT_EQ(queued, row.taken ? 0 : 1);
        if (row.answer) {
            ASSERT_EQ(answers().size(), 1u);
            EXPECT_EQ(answers()[0].kind, *row.answer);
        } else {
            EXPECT_TRUE(answers().empty());
        }
    }
}

// Scanning skips the typed x and the repeated 7; the first plain press, 3, is event 2 and gives
// the zero-based option 2.
TEST(NumberKeyPressed, ScansInOrder) {
    input::FrameInput keys;
    input::set_current(&keys);
    keys.record(input::Typed{U'x'});
    keys.record(input::KeyPress{'7', true});
    keys.record(input::KeyPress{'3'});
    keys.record(input::Typed{U'3'});
    keys.record(input::KeyPress{'4'});
    keys.begin_frame();
    auto press = question::number_key_pressed();
    ASSERT_TRUE(press);
    EXPECT_EQ(press->event, 2u);
    EXPECT_EQ(press->option, 2);
    // Taking the press removes it and its typed 3, and keeps the rest in order.
    question::take_number_key(*press);
    EXPECT_EQ(keys.events(), (std::vector<input::Event>{input::Typed{U'x'}, input::KeyPress{'7', true},
                                                        input::KeyPress{'4'}}));
    input::set_current(nullptr);
    // With no current input installed, no number press is found.
    EXPECT_FALSE(question::number_key_pressed());
}

}  // namespace
