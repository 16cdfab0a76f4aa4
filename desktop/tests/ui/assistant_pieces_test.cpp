// The pieces the Ask and Point & Ask panels share: the own-key fallback
// card, one Point & Ask turn with its "Thinking…" row, the maker's section
// header, the task card with its message choice, and the close button row,
// on a headless context with synthetic pointer input.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support.h"
#include "ui/assistant/task_card.h"
#include "ui/assistant/task_messages.h"
#include "ui/cards/own_key_fallback.h"
#include "ui/components/buttons.h"
#include "ui/components/text.h"
#include "ui/inbox/vesmark_intro_header.h"
#include "ui/point_ask/answer_view.h"

namespace {

using model::Fix;
using model::Role;

// A headless 380 x 600 context. Widgets push their app actions into the shared actions vector, and
// tests read back the accessibility nodes of the last drawn frame.
struct Gui : ::testing::Test {
    ui_test::Headless gui{{380, 600}};
    std::vector<app::Action> actions;

    // Gives node labels in tree order. An empty role returns every label; otherwise only nodes
    // whose role word matches are kept.
    std::vector<std::string> labels(std::string_view role = "") {
        std::vector<std::string> out;
        for (const auto& n : gui.accessibility().nodes())
            if (role.empty() || a11y::role_word(n.role) == role) out.push_back(n.label);
        return out;
    }
    // Returns the first node whose label matches exactly, or nullptr. The pointer is only valid
    // until the next frame.
    const a11y::Node* node(std::string_view label) {
        for (const auto& n : gui.accessibility().nodes())
            if (n.label == label) return &n;
        return nullptr;
    }
    // Draws three frames at the node's centre: hovering, pressed, then released, so the widget
    // sees a whole click. The node must already exist from an earlier frame, so call settle first.
    // A failed ASSERT only leaves this helper.
    void click(const std::function<void()>& draw, std::string_view label) {
        const a11y::Node* n = node(label);
        ASSERT_NE(n, nullptr) << label;
        const ImVec2 at = n->rect.GetCenter();
        gui.frame(draw, {at, false});
        gui.frame(draw, {at, true});
        gui.frame(draw, {at, false});
    }
    // Names the pushed actions in the order they were pushed, for comparing against a table.
    std::vector<std::string_view> kinds() const {
        std::vector<std::string_view> out;
        for (const auto& a : actions) out.push_back(app::kind_name(a));
        return out;
    }
};

// One own-key fix, the only button it should show, and the action kinds a click on that button
// pushes.
struct FixRow {
    Fix fix;
    const char* button;
    std::vector<std::string_view> pushed;  // by a click, with the retry action RetryShowMeWithVesmarkAi
};

// Edit key and Open Settings both lead to the own-key settings. Only the Vesmark fix pushes the
// retry action that is passed into the card.
const FixRow kFixRows[] = {
    {Fix::EditKey, "Edit key", {"OpenOwnKeySettings"}},
    {Fix::OpenSettings, "Open Settings", {"OpenOwnKeySettings"}},
    {Fix::UseVesmark, "Ask Vesmark's AI instead", {"RetryShowMeWithVesmarkAi"}},
};

using OwnKeyFallback = Gui;

// Each fix shows exactly one button, and drawing alone pushes nothing until that button is
// clicked.
TEST_F(OwnKeyFallback, EachFixGivesOnlyItsButton) {
    for (const FixRow& row : kFixRows) {
        SCOPED_TRACE(row.button);
        // The fixture is shared by all rows, so actions from the previous row are cleared first.
        actions.clear();
        auto draw = [&] {
            ui::cards::own_key_fallback(actions, row.fix, app::Action::RetryShowMeWithVesmarkAi{});
        };
        gui.settle(draw);
        EXPECT_EQ(labels("button"), std::vector<std::string>{row.button});
        EXPECT_TRUE(actions.empty());
        click(draw, row.button);
        EXPECT_EQ(kinds(), row.pushed);
    }
}

// The two settings fixes share one hover text.
TEST(FixButton, HoverTexts) {
    EXPECT_EQ(ui::cards::fix_button(Fix::EditKey).tip, "Your own AI key, in Settings › Vesmark");
    EXPECT_EQ(ui::cards::fix_button(Fix::OpenSettings).tip, "Your own AI key, in Settings › Vesmark");
    EXPECT_EQ(ui::cards::fix_button(Fix::UseVesmark).tip,
              "Asks again with Vesmark's AI, which uses your Vesmark allowance");
}

// Choosing the colour: any fix wins and gives the accent, even without a failure. A failure
// without a fix gives the error colour, and a plain answer is white at 235.
TEST(AnswerColour, FixBeatsFailure) {
    struct Row {
        const char* name;
        bool failed;
        std::optional<Fix> fix;
        theme::Rgba want;
    };
    const Row rows[] = {
        {"answered", false, std::nullopt, theme::white(235)},
        {"failed", true, std::nullopt, theme::kError},
        {"failed with a fix", true, Fix::UseVesmark, theme::kAccent},
        {"fix without failure", false, Fix::EditKey, theme::kAccent},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model::AskTurn turn;
        turn.answer = "x";
        turn.failed = row.failed;
        turn.fix = row.fix;
        EXPECT_EQ(ui::point_ask::answer_colour(turn), row.want);
    }
}

using AnswerView = Gui;

// With no answer yet, a "Thinking…" row stands in its place, while the note, the "via" line and
// the fix button are still drawn. The button's action carries the turn id given to the view.
TEST_F(AnswerView, EmptyAnswerThinksAndKeepsWhatFollows) {
    model::AskTurn turn;
    turn.question = "What is this dialog?";
    turn.note = "Used 3 of 20 today";
    turn.via = "OpenAI";
    turn.fix = Fix::UseVesmark;
    auto draw = [&] { ui::point_ask::answer_view(turn, actions, 4, {"/home/u", 1000, false}); };
    gui.settle(draw);
    EXPECT_EQ(labels(), (std::vector<std::string>{"What is this dialog?", "Thinking…", "Used 3 of 20 today",
                                                  "via OpenAI", "Ask Vesmark's AI instead"}));
    // The row is 16 points high: the note starts below it.
    const a11y::Node* question = node("What is this dialog?");
    const a11y::Node* note = node("Used 3 of 20 today");
    ASSERT_TRUE(question && note);
    // The gap below the question is 6 points, then the 16-point Thinking row, then 6 more points
    // before the note.
    EXPECT_NEAR(note->rect.Min.y - question->rect.Max.y, 6 + 16 + 6, 0.5);
    click(draw, "Ask Vesmark's AI instead");
    ASSERT_EQ(actions.size(), 1u);
    // In Point & Ask the Vesmark fix pushes PointAskOwnKeyFallback with the turn id, not the retry
    // action the cards push.
    const auto* retry = std::get_if<app::Action::PointAskOwnKeyFallback>(&actions[0].v);
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->turn_id, 4u);
}

// Once an answer is there, the Thinking row goes away. A failed turn with the Edit key fix shows
// that button and nothing else.
TEST_F(AnswerView, AnswerReplacesThinking) {
    model::AskTurn turn;
    turn.question = "Why?";
    turn.answer = "Because the key was rejected.";
    turn.failed = true;
    turn.fix = Fix::EditKey;
    auto draw = [&] { ui::point_ask::answer_view(turn, actions, 0, {}); };
    gui.settle(draw);
    const std::vector<std::string> all = labels();
    EXPECT_EQ(std::count(all.begin(), all.end(), "Thinking…"), 0);
    EXPECT_EQ(labels("button"), std::vector<std::string>{"Edit key"});
    click(draw, "Edit key");
    EXPECT_EQ(kinds(), std::vector<std::string_view>{"OpenOwnKeySettings"});
}

using IntroHeader = Gui;

// The title and its description line stand 2 points apart.
TEST_F(IntroHeader, TwoLinesTwoPointsApart) {
    gui.settle([] { ui::inbox::vesmark_intro_header(); });
    const a11y::Node* title = node("Vesmark");
    const a11y::Node* line = node(
        "Optional. Sign in for Ask and Point & Ask answers; connect Vesmark Desktop to see its agents here.");
    ASSERT_TRUE(title && line);
    EXPECT_NEAR(line->rect.Min.y - title->rect.Max.y, 2, 0.5);
}

// Builds a chat message. The optional "at" is the raw timestamp text, which may be missing or
// unreadable.
model::ChatMessage msg(Role role, std::string text, std::optional<std::string> at = std::nullopt) {
    model::ChatMessage m;
    m.role = role;
    m.text = std::move(text);
    m.at = std::move(at);
    return m;
}

// Reduces messages to their texts, so each table row can state what is shown in order.
std::vector<std::string> texts(const std::vector<model::ChatMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.text);
    return out;
}

// For a sent task, the last user message that marks the prompt is found, and only what follows it
// is shown. A mark is a message containing the trimmed prompt's first 60 characters, or a stamped
// bus notice. A stamped mark counts only if it is no more than 2 s before sent_at: 09:59:58Z
// counts against 10:00:00Z, 09:59:55Z does not. Unstamped and unreadable stamps count. For a
// launched task, only a first user message that starts with the prompt is dropped.
TEST(TaskMessages, ChoiceTable) {
    const std::string prompt = "Fix the login bug";
    // The spaces around the prompt are trimmed before the first 60 characters are taken; otherwise
    // its prefix would begin with spaces and miss the "(cut)" copy.
    const std::string long_prompt = "  " + std::string(70, 'p') + "  ";
    std::string accents;
    // "é" takes two UTF-8 bytes, so 70 of them are 140 bytes. Counting bytes would make a 60-byte
    // prefix out of only 30 of them.
    for (int i = 0; i < 70; ++i) accents += "é";
    std::string accents60, accents59;
    for (int i = 0; i < 60; ++i) accents60 += "é";
    for (int i = 0; i < 59; ++i) accents59 += "é";
    // Offsets are honoured: 10:00:01+01:00 is 09:00:01Z, before this instant, and 11:00:05+01:00
    // is 10:00:05Z, after it.
    const std::optional<std::string> sent_at = "2025-03-01T10:00:00Z";
    struct Row {
        const char* name;
        bool sent;
        std::string prompt;
        std::optional<std::string> sent_at;
        std::vector<model::ChatMessage> messages;
        std::vector<std::string> want;
    };
    // In the row with a 5 s early copy, the unstamped copy is the mark. Everything after it is
    // shown, the early copy included, giving r1, the prompt, then r2.
    const Row rows[] = {
        {"two copies after sent_at: replies after the newer",
         true,
         prompt,
         sent_at,
         {msg(Role::User, prompt, "2025-03-01T10:00:01Z"), msg(Role::Agent, "a1"),
          msg(Role::User, "please: " + prompt, "2025-03-01T11:00:05+01:00"), msg(Role::Agent, "a2"),
          msg(Role::Tool, "t")},
         {"a2", "t"}},
        {"a copy 5 s before sent_at does not count",
         true,
         prompt,
         sent_at,
         {msg(Role::User, prompt, "2025-03-01T09:59:55Z"), msg(Role::Agent, "old")},
         {}},
        {"a copy 5 s before is passed over for an older unstamped one",
         true,
         prompt,
         sent_at,
         {msg(Role::User, prompt), msg(Role::Agent, "r1"), msg(Role::User, prompt, "2025-03-01T09:59:55Z"),
          msg(Role::Agent, "r2")},
         {"r1", prompt, "r2"}},
        {"within the two seconds of slack",
         true,
         prompt,
         sent_at,
         {msg(Role::User, prompt, "2025-03-01T09:59:58Z"), msg(Role::Agent, "r")},
         {"r"}},
        {"an offset that puts it before",
         true,
         prompt,
         sent_at,
         {msg(Role::User, prompt, "2025-03-01T10:00:01+01:00"), msg(Role::Agent, "r")},
         {}},
        {"none qualifies",
         true,
         prompt,
         sent_at,
         {msg(Role::Agent, "x"), msg(Role::User, "something else", "2025-03-01T10:00:01Z")},
         {}},
        {"an agent's message with the prompt is no mark",
         true,
         prompt,
         sent_at,
         {msg(Role::Agent, prompt), msg(Role::Agent, "r")},
         {}},
        {"an unstamped copy qualifies",
         true,
         prompt,
         sent_at,
         {msg(Role::User, prompt), msg(Role::Agent, "r")},
         {"r"}},
        {"the bus's word stamped after",
         true,
         prompt,
         sent_at,
         {msg(Role::User, "New message on Vesmark Bus", "2025-03-01T10:00:02Z"), msg(Role::Agent, "r")},
         {"r"}},
        {"the bus's word unstamped",
         true,
         prompt,
         sent_at,
         {msg(Role::User, "New message on Vesmark Bus"), msg(Role::Agent, "r")},
         {}},
        {"an unreadable stamp with the prompt",
         true,
         prompt,
         sent_at,
         {msg(Role::User, prompt, "yesterday"), msg(Role::Agent, "r")},
         {"r"}},
        {"no sent_at: any stamped copy",
         true,
         prompt,
         std::nullopt,
         {msg(Role::User, prompt, "2020-01-01T00:00:00Z"), msg(Role::Agent, "r")},
         {"r"}},
        {"no sent_at: the bus's word is no mark",
         true,
         prompt,
         std::nullopt,
         {msg(Role::User, "message on Vesmark Bus", "2025-03-01T10:00:02Z"), msg(Role::Agent, "r")},
         {}},
        {"unreadable sent_at: like none",
         true,
         prompt,
         "soon",
         {msg(Role::User, prompt, "2020-01-01T00:00:00Z"), msg(Role::Agent, "r")},
         {"r"}},
        {"a long prompt matches on its first 60 characters",
         true,
         long_prompt,
         sent_at,
         {msg(Role::User, std::string(60, 'p') + " (cut)"), msg(Role::Agent, "r")},
         {"r"}},
        {"60 characters, not bytes",
         true,
         accents,
         sent_at,
         {msg(Role::User, accents60), msg(Role::Agent, "r")},
         {"r"}},
        {"59 characters fall short",
         true,
         accents,
         sent_at,
         {msg(Role::User, accents59), msg(Role::Agent, "r")},
         {}},
        {"launched: the first message with context notes is dropped",
         false,
         prompt,
         std::nullopt,
         {msg(Role::User, prompt + "\n\n(Started from Vesmark Pyrvane, see notes)"), msg(Role::Agent, "ok")},
         {"ok"}},
        {"launched: white space around the first message",
         false,
         prompt,
         std::nullopt,
         {msg(Role::User, "  " + prompt + "\n"), msg(Role::Agent, "ok")},
         {"ok"}},
        {"launched: another first message stays",
         false,
         prompt,
         std::nullopt,
         {msg(Role::User, "hello"), msg(Role::Agent, "ok")},
         {"hello", "ok"}},
        {"launched: the agent's first message stays",
         false,
         prompt,
         std::nullopt,
         {msg(Role::Agent, prompt), msg(Role::Agent, "ok")},
         {prompt, "ok"}},
        {"launched: only the first message is dropped",
         false,
         prompt,
         std::nullopt,
         {msg(Role::Agent, "hi"), msg(Role::User, prompt)},
         {"hi", prompt}},
        {"launched: nothing yet", false, prompt, std::nullopt, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row builds a fresh task, so no field is carried over from the previous row.
        model::TaskLink task;
        task.sent = row.sent;
        task.prompt = row.prompt;
        task.sent_at = row.sent_at;
        EXPECT_EQ(texts(ui::assistant::shown_task_messages(task, row.messages)), row.want);
    }
}

// The followed chat replaces the task's own transcript only when following is on, an agent is
// given, the chat belongs to that agent and the chat has messages; otherwise the transcript is
// used.
TEST(TaskMessages, FollowedChatOnlyWhenItIsTheAgents) {
    model::TaskLink task;
    task.transcript = {msg(Role::Agent, "transcript")};
    model::Agent agent;
    agent.id = "a1";
    std::optional<model::Chat> chat = model::Chat{};
    chat->agent_id = "a1";
    chat->messages = {msg(Role::Agent, "chat")};
    // Reads the text of the first message from the chosen source. The transcript here is never
    // empty, so front is always valid.
    auto source = [&](const model::Agent* a, bool follow) {
        return ui::assistant::task_source(task, a, chat, follow).front().text;
    };
    EXPECT_EQ(source(&agent, true), "chat");
    EXPECT_EQ(source(&agent, false), "transcript");
    EXPECT_EQ(source(nullptr, true), "transcript");
    chat->agent_id = "a2";
    EXPECT_EQ(source(&agent, true), "transcript");
    chat->agent_id = "a1";
    chat->messages.clear();
    EXPECT_EQ(source(&agent, true), "transcript");
    chat.reset();
    EXPECT_EQ(source(&agent, true), "transcript");
}

// Counts UTF-8 characters, not bytes. A malformed byte counts as one character, and a four-byte
// emoji counts as one.
TEST(TaskMessages, FirstCharacters) {
    EXPECT_EQ(ui::assistant::first_characters("abc", 60), "abc");
    EXPECT_EQ(ui::assistant::first_characters("héllo", 2), "hé");
    EXPECT_EQ(ui::assistant::first_characters("a\xff\xfe", 2), "a\xff");  // a malformed byte is one
    EXPECT_EQ(ui::assistant::first_characters("😀x", 1), "😀");
}

using TaskCard = Gui;

// The card finds its agent by id or by the route's session, then passes the status callback the
// turn id, the follow flag, the task itself, that agent and the chosen messages. An id that names
// no agent is not found, even though the session would match.
TEST_F(TaskCard, HandsTheStatusViewItsAgentAndMessages) {
    model::Model m;
    model::Agent a1;
    a1.id = "a1";
    a1.route = model::Route{};
    a1.route->via = "pty";
    a1.route->session = "s-1";
    m.agents = {a1};
    m.chat = model::Chat{};
    m.chat->agent_id = "a1";
    m.chat->messages = {msg(Role::User, "Go"), msg(Role::Agent, "followed")};
    model::Inputs inputs;
    model::UiState state;
    assets::Assets images;
    model::TaskLink task;
    task.prompt = "Go";
    task.transcript = {msg(Role::User, "Go"), msg(Role::Agent, "own")};
    struct Row {
        const char* name;
        std::optional<std::string> agent_id;
        std::optional<std::string> session;
        bool follow;
        bool found;
        std::string first;
    };
    const Row rows[] = {
        {"by id, followed", "a1", std::nullopt, true, true, "followed"},
        {"by id, not followed", "a1", std::nullopt, false, true, "own"},
        {"by session", std::nullopt, "s-1", true, true, "followed"},
        {"id of no agent", "zz", "s-1", true, false, "own"},
        {"neither", std::nullopt, std::nullopt, true, false, "own"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        task.agent_id = row.agent_id;
        task.session = row.session;
        std::optional<ui::assistant::TaskStatusArgs> seen;
        std::vector<std::string> shown;
        gui.settle([&] {
            // The context is rebuilt every frame from the fixture's model, inputs and state.
            ui::ScreenContext ctx{m, inputs, state, actions, images, {}};
            ui::assistant::task_card(ctx, 7, task, row.follow, [&](ui::ScreenContext&, const auto& args) {
                seen = args;
                shown.clear();
                for (const auto& message : args.messages) shown.push_back(message.text);
                // The callback draws one label so the status view's position can be measured from
                // its node.
                components::label_str("status", 12, theme::Face::Regular, theme::white(255));
            });
        });
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->turn_id, 7u);
        EXPECT_EQ(seen->follow, row.follow);
        EXPECT_EQ(seen->task, &task);
        EXPECT_EQ(seen->agent != nullptr, row.found);
        EXPECT_EQ(shown, std::vector<std::string>{row.first});  // the launch prompt left out
        // The view sits 10 points inside the frame.
        const a11y::Node* status = node("status");
        ASSERT_NE(status, nullptr);
        // The status view's left edge is the window padding plus the card's 10-point inset.
        EXPECT_NEAR(status->rect.Min.x, ImGui::GetStyle().WindowPadding.x + 10, 0.5);
    }
}

using CloseButtonRow = Gui;

// The row right-aligns its contents: the Close button's right edge sits at the 380-point width
// minus the window padding, give or take a point.
TEST_F(CloseButtonRow, ButtonSitsAtTheRightEnd) {
    int closes = 0;
    auto draw = [&] {
        ui::assistant::close_button_row([&] {
            if (components::button("Close", components::ButtonForm::Compact).clicked) ++closes;
        });
    };
    gui.settle(draw);
    gui.frame(draw);
    const a11y::Node* close = node("Close");
    ASSERT_NE(close, nullptr);
    EXPECT_NEAR(close->rect.Max.x, 380 - ImGui::GetStyle().WindowPadding.x, 1.0);
    click(draw, "Close");
    EXPECT_EQ(closes, 1);
}

}  // namespace
