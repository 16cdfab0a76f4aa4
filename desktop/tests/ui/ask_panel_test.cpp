// The Ask panel: the thread view, the empty state with Recent, one turn, the
// task card's body and the input box, drawn through the panel's Ask view on
// a headless context with input fed between frames, checked on the
// accessibility tree and the pushed actions.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support.h"
#include "ui/assistant/input_box.h"
#include "ui/assistant/task_status.h"
#include "ui/assistant/thread_view.h"
#include "ui/assistant/turn_view.h"
#include "ui/input/frame_input.h"
#include "ui/panel/panel_body.h"
#include "ui/panel/panel_screens.h"

namespace {

using model::AgentState;
using Look = ui::assistant::StatusLine::Look;

// Hands back a texture with no handle but the image's own width and height, so pictures can be
// loaded on the headless context without a graphics device.
class NullSink : public assets::TextureSink {
public:
    assets::Texture create(std::string_view, const assets::Image& img) override {
        return {nullptr, img.width, img.height};
    }
};

// Sets only the id, question and answer; every other field of the turn keeps its default, so each
// test adds just the flags it checks.
model::AssistantTurn turn(std::uint64_t id, std::string question, std::string answer) {
    model::AssistantTurn t;
    t.id = id;
    t.question = std::move(question);
    t.answer = std::move(answer);
    return t;
}

// Every agent made here has the handle "ada", which is why the tests look for "@ada" and "Reply to
// @ada…". can_reply defaults to true.
model::Agent agent(std::string id, AgentState state, bool can_reply = true) {
    model::Agent a;
    a.id = std::move(id);
    a.kind = "claude";
    a.handle = "ada";
    a.state = state;
    a.can_reply = can_reply;
    return a;
}

// A std::nullopt agent id gives a task with no agent tied to it. The status rules below read that
// as starting, in a terminal, or closed.
model::TaskLink task_to(std::optional<std::string> agent_id) {
    model::TaskLink t;
    t.kind = "claude";
    t.folder = "/home/u/proj";
    t.agent_id = std::move(agent_id);
    return t;
}

// Holds everything the Ask view reads and writes across frames: the model, the input texts, the UI
// state, the pushed actions and the AskMemory the view keeps between frames. Resetting memory
// makes the next frame behave as if the panel had just opened.
struct AskScene : ::testing::Test {
    ui_test::Headless gui{{380, 700}};
    model::Model m;
    model::Inputs inputs;
    model::UiState state;
    std::vector<app::Action> actions;
    NullSink sink;
    assets::Assets images;
    ui::AskMemory memory;
    input::FrameInput keys;
    // Passed to assistant_view as the panel's height limit. Tests lower it to check the thread
    // area's minimum height.
    float height_limit = 700;
    // Copied into the toolkit's IO on every draw, so a modifier set between frames is seen by the
    // next one.
    bool ctrl = false, shift = false;

    // Routes the input layer to this fixture's FrameInput and signs an account in, so most tests
    // see the signed-in panel. The signed-out test resets the account.
    void SetUp() override {
        images.sink = &sink;
        input::set_current(&keys);
        m.account.signed_in = model::Account{"ada@example.com"};
    }
    // Clears the global input pointer so no later test reads this fixture's FrameInput after it is
    // gone.
    void TearDown() override { input::set_current(nullptr); }

    // The modifier booleans and KeyMods are both set, each derived from the same two flags. Ctrl
    // alone gives KeyMods equal to ImGuiKeyModFlags_Ctrl.
    void draw() {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyShift = shift;
        io.KeyCtrl = ctrl;
        io.KeyMods = (ctrl ? ImGuiKeyModFlags_Ctrl : 0) | (shift ? ImGuiKeyModFlags_Shift : 0);
        // Built anew each frame from the fixture's members, so changes the tests make to the model
        // or inputs between frames show on the next draw.
        ui::ScreenContext ctx{
            m, inputs, state, actions, images, ui::Environment{"/home/u", 0, true}, std::nullopt, &memory};
        ui::assistant_view(ctx, height_limit, ui::desktop_panel_screens());
    }
    // Keys recorded with keys.record before a call are handled by the frame drawn here, as
    // press_enter, the drop test and the number-key test rely on.
    void frame(const ui_test::Input& in = {}) {
        keys.begin_frame();
        gui.frame([&] { draw(); }, in);
    }
    // After gui.settle, two more frames let requests made one frame earlier take effect, such as
    // the field asking for the keyboard. Clearing actions leaves only what the test's own input
    // pushes.
    void settle() {
        gui.settle([&] { draw(); });
        frame();
        frame();
        actions.clear();
    }
    // Returns the first node with this exact label. An empty role matches any role; otherwise the
    // role is compared through role_word, for example "button" or "image".
    const a11y::Node* node(std::string_view label, std::string_view role = "") {
        for (const auto& n : gui.accessibility().nodes())
            if (n.label == label && (role.empty() || a11y::role_word(n.role) == role)) return &n;
        return nullptr;
    }
    // Adds each comparison's bool as 0 or 1, giving the number of nodes with exactly this label.
    std::size_t count(std::string_view label) {
        std::size_t n = 0;
        for (const auto& node : gui.accessibility().nodes()) n += node.label == label;
        return n;
    }
    bool has_label_starting(std::string_view prefix) {
        for (const auto& n : gui.accessibility().nodes())
            if (n.label.starts_with(prefix)) return true;
        return false;
    }
    // Hovers, presses and releases at the node's centre over three frames. The last click time is
    // pushed far into the past so the press is never taken for the second half of a double click.
    void click(std::string_view label, std::string_view role = "") {
        const a11y::Node* n = node(label, role);
        ASSERT_NE(n, nullptr) << label;
        ImGui::SetCurrentContext(gui.context());
        ImGui::GetIO().MouseClickedTime[ImGuiMouseButton_Left] = -1e9;
        const ImVec2 at = n->rect.GetCenter();
        frame({at, false});
        frame({at, true});
        frame({at, false});
    }
    // Needs both the view's own input_focused flag and an active item in the context. Either alone
    // would pass while the field did not really hold the keyboard.
    bool field_active() {
        ImGui::SetCurrentContext(gui.context());
        return memory.input_focused && gui.context()->ActiveId != 0;
    }
    // Enter goes both into the FrameInput, with the current ctrl and shift, and into the toolkit
    // as a key. The mouse is parked far outside the window so no widget is hovered. The second
    // frame lets the result reach inputs and actions.
    void press_enter() {
        keys.record(input::KeyPress{input::kEnterKey, false, false, ctrl, shift, false});
        frame({{-1000, -1000}, false, false, ImGuiKey_Enter});
        frame();
    }
    // Picks out the actions of one variant alternative, in the order they were pushed.
    template <class T>
    std::vector<T> pushed() const {
        std::vector<T> out;
        for (const auto& a : actions)
            if (const auto* x = std::get_if<T>(&a.v)) out.push_back(*x);
        return out;
    }
    // Replaces the saved list with n conversations, ids "c0" to "c{n-1}" and titles "Conversation
    // 0" onwards. For example, n = 4 gives c0 to c3.
    void conversations(std::size_t n) {
        m.assistant.conversations.clear();
        for (std::size_t i = 0; i < n; ++i) {
            model::Conversation c;
            c.id = "c" + std::to_string(i);
            c.title = "Conversation " + std::to_string(i);
            c.updated = "2026-01-01T00:00:00Z";
            m.assistant.conversations.push_back(c);
        }
    }
};

// [SECTION] Empty state and Recent

TEST_F(AskScene, RecentShowsThreeRowsAndShowAllFromFour) {
    // saved is how many conversations exist; show_all is whether the "Show all" link is expected
    // for that many.
    struct Row {
        std::size_t saved;
        bool show_all;
    };
    // With 0 saved there is no Recent heading. With 3, all three rows show and there is no link.
    // With 4, the link appears and "Conversation 3" stays hidden. The example buttons show in
    // every case.
    for (const Row row : {Row{0, false}, Row{3, false}, Row{4, true}}) {
        SCOPED_TRACE(row.saved);
        conversations(row.saved);
        // Reset on each row so a value left by an earlier row cannot expand the list.
        state.assistant_show_all = false;
        settle();
        EXPECT_EQ(node("Recent") != nullptr, row.saved > 0);
        EXPECT_EQ(node("Show all") != nullptr, row.show_all);
        EXPECT_EQ(node("Conversation 2") != nullptr, row.saved >= 3);
        EXPECT_EQ(node("Conversation 3"), nullptr);
        for (const auto& e : ui::assistant::kExamples) EXPECT_NE(node(e.text, "button"), nullptr) << e.text;
    }
    // The loop leaves four conversations in place, so expanding must reveal the fourth row.
    click("Show all");
    frame();
    EXPECT_TRUE(state.assistant_show_all);
    EXPECT_NE(node("Show less"), nullptr);
    const a11y::Node* area = node("assistant-recent", "group");
    ASSERT_NE(area, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_NE(node("Conversation " + std::to_string(i)), nullptr) << i;
    // The fourth row carries id "c3", checked on the pushed OpenConversation.
    click("Conversation 3");
    ASSERT_EQ(pushed<app::Action::OpenConversation>().size(), 1u);
    EXPECT_EQ(pushed<app::Action::OpenConversation>()[0].conversation_id, "c3");
}

TEST_F(AskScene, AnExampleReplacesTheTextAndTakesTheFocus) {
    // The box already holds text, so the test shows that the example replaces it rather than
    // appending to it.
    inputs.assistant = "half a question";
    settle();
    ImGui::SetCurrentContext(gui.context());
    // Drops the keyboard from the field first, so the test sees the example click give it back.
    ImGui::ClearActiveID();
    frame();
    EXPECT_FALSE(field_active());
    click("Join the call.", "button");
    // Two frames, because the field takes the keyboard a frame after it asks for it.
    frame();
    frame();
    EXPECT_EQ(inputs.assistant, "Join the call.");
    EXPECT_TRUE(field_active());
}

// The field takes the keyboard a frame after it asks for it (the panel
// opened, an example chosen); a press on a button in that frame stays the
// button's, and its release is a click. (A quick "Show me" after an example
// once went unheard, and an example pressed as the panel opened did nothing.)
TEST_F(AskScene, APressWhileTheFieldTakesTheKeyboardKeepsItsClick) {
    // Turns on the preference that makes the view draw the "Show me" button.
    m.prefs.show_me = true;
    settle();
    const a11y::Node* show_me = node("Show me", "button");
    const a11y::Node* example = node("Find that photo.", "button");
    ASSERT_TRUE(show_me && example);
    // The centres are taken once and fed as raw frames, not through click(), so the press lands in
    // the very frame after the example's release, while the field is taking the keyboard.
    const ImVec2 show_me_at = show_me->rect.GetCenter(), example_at = example->rect.GetCenter();
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        actions.clear();
        click("Join the call.", "button");
        frame({show_me_at, true});
        frame({show_me_at, false});
        ASSERT_EQ(pushed<app::Action::StartShowMe>().size(), 1u);
        // "Show me" uses the box's current text as its goal, here the example just chosen.
        EXPECT_EQ(pushed<app::Action::StartShowMe>()[0].goal, "Join the call.");
        frame();
        frame();
        EXPECT_TRUE(field_active());
    }
    // As the panel opens.
    memory = ui::AskMemory{};
    // Presses on an example in the first frame after memory was reset, the moment the field asks
    // for the keyboard.
    frame({example_at, true});
    frame({example_at, false});
    EXPECT_EQ(inputs.assistant, "Find that photo.");
    frame();
    frame();
    EXPECT_TRUE(field_active());
}

// Keys typed as the panel opens, before the field has the keyboard (it
// takes it over the next frames), wait for it: every character lands, and a
// Return typed with them sends them. (The first keys after the click that
// opened the panel were lost.)
TEST_F(AskScene, KeysTypedBeforeTheFieldHasTheKeyboardReachIt) {
    settle();
    // Clearing the active item and resetting memory imitate a freshly opened panel whose field
    // does not yet hold the keyboard.
    ImGui::SetCurrentContext(gui.context());
    ImGui::ClearActiveID();
    memory = ui::AskMemory{};
    inputs.assistant.clear();
    // The characters go to the toolkit and the Return to the FrameInput before any frame has run.
    // Four frames then give the field time to take the keyboard and receive both.
    ImGui::GetIO().AddInputCharactersUTF8("Where is it");
    keys.record(input::KeyPress{input::kEnterKey});
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_TRUE(field_active());
    EXPECT_EQ(inputs.assistant, "Where is it");
    EXPECT_EQ(pushed<app::Action::AskAssistant>().size(), 1u);
}

TEST_F(AskScene, SignedOutShowsTheTitleAndTheSignInPrompt) {
    // With no signed-in account there are no example buttons and no Ask button, only the title and
    // the prompt.
    m.account.signed_in.reset();
    settle();
    EXPECT_NE(node("Ask Pyrvane"), nullptr);
    EXPECT_NE(node("Sign in to ask Pyrvane"), nullptr);
    EXPECT_EQ(node("Fix the Wi-Fi.", "button"), nullptr);
    EXPECT_EQ(node("Ask", "button"), nullptr);
    click("Close");
    ASSERT_EQ(pushed<app::Action::SetView>().size(), 1u);
    // Closing pushes a SetView whose view tests false.
    EXPECT_FALSE(pushed<app::Action::SetView>()[0].view);
}

// [SECTION] Thread

TEST_F(AskScene, TheThreadAreaIsAtLeast200PointsHigh) {
    // Twelve turns with 400-character answers overflow a 120-point limit. The thread area still
    // measures 200 points, within half a point.
    for (std::uint64_t i = 1; i <= 12; ++i)
        m.assistant.turns.push_back(turn(i, "Question " + std::to_string(i), std::string(400, 'x')));
    height_limit = 120;
    settle();
    const a11y::Node* area = node("assistant-thread", "group");
    ASSERT_NE(area, nullptr);
    EXPECT_NEAR(area->rect.GetHeight(), 200, 0.5f);
    EXPECT_NE(node("New chat", "button"), nullptr);
    // "New chat" stays reachable in the squeezed layout and pushes NewAskThread.
    click("New chat", "button");
    EXPECT_EQ(pushed<app::Action::NewAskThread>().size(), 1u);
}

TEST_F(AskScene, AChangedThreadScrollsToTheEndOfTheNewestTaskTurn) {
    // Eight long turns overflow a 300-point limit. Only the last turn carries a task, tied to a
    // waiting agent a1.
    for (std::uint64_t i = 1; i <= 8; ++i)
        m.assistant.turns.push_back(turn(i, "Question " + std::to_string(i), std::string(300, 'x')));
    m.assistant.turns[7].task = task_to("a1");
    m.agents.push_back(agent("a1", AgentState::Waiting));
    height_limit = 300;
    settle();
    ImGuiWindow* child = nullptr;
    // The loop keeps the last window whose name contains "assistant-thread", or any child window
    // with a vertical scroll range, as the thread's scrolling child.
    for (ImGuiWindow* w : gui.context()->Windows)
        if (std::string_view(w->Name).find("assistant-thread") != std::string_view::npos ||
            (w->ParentWindow != nullptr && w->ScrollMax.y > 0))
            child = w;
    ASSERT_NE(child, nullptr);
    // After settling, the thread sits at the end of the newest task turn, within one point of the
    // maximum scroll.
    EXPECT_NEAR(child->Scroll.y, child->ScrollMax.y, 1);
    // The user scrolls up; a longer answer brings the end back.
    child->ScrollTarget.y = 0;
    frame();
    frame();
    // Two frames after the scroll target is moved to the top, the thread stays more than 50 points
    // above the end, so the view does not pull it back while nothing changed.
    EXPECT_LT(child->Scroll.y, child->ScrollMax.y - 50);
    m.assistant.turns.back().answer += " and more";
    frame();
    frame();
    EXPECT_NEAR(child->Scroll.y, child->ScrollMax.y, 1);
}

// [SECTION] Turn

TEST_F(AskScene, TurnLines) {
    // Covers five turns. A turn with an empty answer shows "Thinking…". A failed one uses the
    // error colour. A failed one with a Fix uses the accent colour and offers a retry button. A
    // started one shows its started line.
    model::AssistantTurn waiting = turn(1, "Why?", "");
    model::AssistantTurn failed = turn(2, "And?", "It failed.");
    failed.failed = true;
    model::AssistantTurn fix = turn(3, "Key?", "Your key was refused.");
    fix.failed = true;
    fix.fix = model::Fix::UseVesmark;
    model::AssistantTurn started = turn(4, "Start it", "Done.");
    started.started = "Started Claude in proj";
    // A copy of the started turn with its own id and a task that has no agent. Its started line
    // must not show, since the task card takes its place.
    model::AssistantTurn hidden = started;
    hidden.id = 5;
    hidden.started = "Started Codex in other";
    hidden.task = task_to(std::nullopt);
    // The colours are checked straight through answer_colour, not on the drawn tree.
    EXPECT_EQ(ui::assistant::answer_colour(failed), theme::kError);
    EXPECT_EQ(ui::assistant::answer_colour(fix), theme::kAccent);
    EXPECT_EQ(ui::assistant::answer_colour(started), theme::white(235));
    m.assistant.turns = {waiting, failed, fix, started, hidden};
    settle();
    EXPECT_NE(node("Thinking…"), nullptr);
    EXPECT_NE(node("Started Claude in proj"), nullptr);
    EXPECT_EQ(node("Started Codex in other"), nullptr);  // the task card shows instead
    EXPECT_NE(node("Ask Vesmark's AI instead", "button"), nullptr);
    // The retry button belongs to the turn with the Fix, so the pushed action carries turn id 3.
    click("Ask Vesmark's AI instead", "button");
    ASSERT_EQ(pushed<app::Action::RetryWithoutOwnKey>().size(), 1u);
    EXPECT_EQ(pushed<app::Action::RetryWithoutOwnKey>()[0].turn_id, 3u);
}

TEST_F(AskScene, TheSecondOfThreePicturesOpensTheSecondFile) {
    model::AssistantTurn t = turn(1, "What are these?", "Pictures.");
    // None of these paths exist. Each still gets an image node, the placeholder, labelled with its
    // path.
    t.images = {"/gone/a.png", "/gone/b.png", "/gone/c.png"};
    m.assistant.turns = {t};
    settle();
    for (const std::string& p : t.images) {
        const a11y::Node* n = node(p, "image");
        ASSERT_NE(n, nullptr) << p;  // a missing file draws the placeholder
        // Each thumbnail, placeholder included, is 40 points wide.
        EXPECT_NEAR(n->rect.GetWidth(), 40, 0.5f);
    }
    // Clicking the middle thumbnail pushes OpenImage with that thumbnail's own path.
    click("/gone/b.png", "image");
    ASSERT_EQ(pushed<app::Action::OpenImage>().size(), 1u);
    EXPECT_EQ(pushed<app::Action::OpenImage>()[0].path, "/gone/b.png");
}

// [SECTION] Task card

TEST(AskTaskStatus, StatusLineRules) {
    // Only the "harness installing" rows pass a harness status; the other rows pass none.
    model::HarnessStatus installing;
    installing.status = model::HarnessState::Installing;
    const model::Agent working = agent("a1", AgentState::Working);
    const model::Agent waiting = agent("a1", AgentState::Waiting);
    const model::Agent idle = agent("a1", AgentState::Idle);
    const model::Agent unknown = agent("a1", AgentState::Unknown);
    model::Agent asking = agent("a1", AgentState::NeedsInput);
    model::Agent answerable = asking;
    answerable.prompt_id = "p1";
    answerable.question_kind = "permission";
    answerable.route.emplace();
    answerable.route->via = "tmux";
    // Guards the "question in place" row, which only tests the right rule if this agent can answer
    // in place.
    ASSERT_TRUE(answerable.can_answer_question());
    // base gives the plain task tied to "a1" by default. with copies it and applies one change,
    // for example an error or the sign-in flag.
    const auto base = [](std::optional<std::string> id = "a1") { return task_to(std::move(id)); };
    auto with = [&](auto change, std::optional<std::string> id = "a1") {
        model::TaskLink t = base(std::move(id));
        change(t);
        return t;
    };
    const auto none = [](model::TaskLink&) {};
    using Line = std::optional<ui::assistant::StatusLine>;
    // Shown while sign-in is pending, unless the agent is already working, in which case "Working
    // on it…" shows instead.
    const std::string sign_in_text =
        "Claude Code needs you to sign in first. It's open in a terminal window: sign in there and it starts "
        "on this.";
    // agent is null when no agent is found for the task. newest says whether the task's turn is
    // the last one. A line of std::nullopt means status_line draws no line.
    struct Row {
        const char* name;
        model::TaskLink task;
        const model::Agent* agent;
        bool newest;
        std::optional<model::HarnessStatus> harness;
        Line line;
    };
    const Row rows[] = {
        {"launch failed",
         with([](auto& t) { t.error = "no such folder"; }),
         nullptr,
         false,
         {},
         Line{{"Couldn't start it: no such folder", Look::Error}}},
        {"send failed",
         with([](auto& t) { t.error = "gone", t.sent = true; }),
         &working,
         true,
         {},
         Line{{"Couldn't send it: gone", Look::Error}}},
        {"sign-in, no agent",
         with([](auto& t) { t.sign_in = true; }),
         nullptr,
         true,
         {},
         Line{{sign_in_text, Look::Amber}}},
        {"sign-in, agent waiting",
         with([](auto& t) { t.sign_in = true; }),
         &waiting,
         true,
         {},
         Line{{sign_in_text, Look::Amber}}},
        {"sign-in, agent working",
         with([](auto& t) { t.sign_in = true; }),
         &working,
         true,
         {},
         Line{{"Working on it…", Look::Busy}}},
        {"waiting", base(), &waiting, false, {}, Line{{"Finished its turn. Reply below if there's more."}}},
        {"idle", base(), &idle, false, {}, Line{{"Open, but not working on anything."}}},
        {"question in place", base(), &answerable, true, {}, std::nullopt},
        {"question elsewhere",
         base(),
         &asking,
         true,
         {},
         Line{{"Needs your answer. Reply below.", Look::Amber}}},
        {"unknown", base(), &unknown, true, {}, Line{{"Running."}}},
        {"working", base(), &working, false, {}, Line{{"Working on it…", Look::Busy}}},
        {"in a terminal",
         with([](auto& t) { t.in_terminal = true; }, std::nullopt),
         nullptr,
         true,
         {},
         Line{{"Running in a Terminal window."}}},
        {"starting, newest", base(std::nullopt), nullptr, true, {}, Line{{"Getting started…", Look::Busy}}},
        {"starting, older", base(std::nullopt), nullptr, false, {}, std::nullopt},
        {"harness installing, newest", with([](auto& t) { t.kind = "vesmark"; }, std::nullopt), nullptr, true,
         installing, Line{{"Setting up Vesmark. The first time takes a few minutes…", Look::Busy}}},
        {"harness installing, older", with([](auto& t) { t.kind = "vesmark"; }, std::nullopt), nullptr, false,
         installing, std::nullopt},
        {"agent gone", base(), nullptr, true, {}, Line{{"Closed. It isn't running anymore."}}},
        {"transcript, no agent",
         with([](auto& t) { t.transcript.push_back({}); }, std::nullopt),
         nullptr,
         true,
         {},
         Line{{"Closed. It isn't running anymore."}}},
    };
    (void)none;
    // Each row's expected line, text and look, is compared with status_line's result. The row's
    // name is printed on a mismatch.
    for (const Row& row : rows)
        EXPECT_EQ(ui::assistant::status_line(row.task, row.agent, row.newest, row.harness), row.line)
            << row.name;
}

// Two identical agent messages in the task with id 7 get salts that still differ: the second is
// the first plus "#1".
TEST(AskTaskStatus, EqualMessagesGetDistinctSalts) {
    model::ChatMessage a;
    a.role = model::Role::Agent;
    a.text = "Done.";
    const std::vector<model::ChatMessage> messages{a, a};
    const auto salts = ui::assistant::message_salts(7, messages);
    ASSERT_EQ(salts.size(), 2u);
    EXPECT_TRUE(salts[0].starts_with("task-7-"));
    EXPECT_EQ(salts[1], salts[0] + "#1");
}

// Both turns carry the same failed task. The error shows on both cards, but "Try again" appears
// only on the newest.
TEST_F(AskScene, TryAgainOnlyOnTheNewestTaskTurn) {
    model::AssistantTurn older = turn(1, "First", "Starting it.");
    older.task = task_to(std::nullopt);
    older.task->error = "no folder";
    model::AssistantTurn newest = turn(2, "Second", "Starting it.");
    // Copies the optional task, error included, so the two cards differ only in which turn is
    // newest.
    newest.task = older.task;
    m.assistant.turns = {older, newest};
    settle();
    EXPECT_EQ(count("Couldn't start it: no folder"), 2u);
    EXPECT_EQ(count("Try again"), 1u);
    click("Try again");
    ASSERT_EQ(pushed<app::Action::DeliverTask>().size(), 1u);
    // The retry goes to the newest turn, id 2.
    EXPECT_EQ(pushed<app::Action::DeliverTask>()[0].turn_id, 2u);
}

TEST_F(AskScene, ASentTaskShowsSendingThenTheDeliveryWord) {
    model::AssistantTurn t = turn(1, "Tell ada", "Sent.");
    t.task = task_to("a1");
    // Sent, with no delivery word yet, so the card shows "Sending…".
    t.task->sent = true;
    m.agents.push_back(agent("a1", AgentState::Working));
    m.assistant.turns = {t};
    settle();
    EXPECT_NE(node("@ada"), nullptr);
    EXPECT_NE(node("Sending…"), nullptr);
    EXPECT_NE(node("Open agent ↗"), nullptr);
    // Once the task has a delivery word, the next frame shows that word in place of "Sending…".
    m.assistant.turns[0].task->delivery = "Delivered";
    frame();
    EXPECT_EQ(node("Sending…"), nullptr);
    EXPECT_NE(node("Delivered"), nullptr);
    // "Open agent ↗" focuses the agent the task is tied to.
    click("Open agent ↗");
    ASSERT_EQ(pushed<app::Action::FocusAgent>().size(), 1u);
    EXPECT_EQ(pushed<app::Action::FocusAgent>()[0].agent_id, "a1");
}

// [SECTION] Input box

TEST_F(AskScene, HintsAndTheReplyTargetLine) {
    model::AssistantTurn t = turn(1, "Start it", "Started.");
    // This turn has a task tied to "a1". Adding a waiting a1 to the model makes that agent the
    // reply target.
    t.task = task_to("a1");
    struct Row {
        const char* name;
        // turns: the thread has the task turn. candidate: agent a1 exists. instead: the user chose
        // to ask Pyrvane. dictating: the microphone is listening.
        bool turns, candidate, instead, dictating;
        std::string hint;
        bool show_me;
        const char* line;  // the reply-target button, or null
    };
    // With a reply target, the hint names the agent, "Show me" goes and "Ask Pyrvane instead"
    // shows. Choosing instead brings back the follow-up hint and offers "Reply to @ada instead".
    // Dictation shows "Listening…" and swaps the Mic button for MicFill.
    const Row rows[] = {
        {"empty thread", false, false, false, false, "Ask Pyrvane, or tell it what to do", true, nullptr},
        {"follow-up", true, false, false, false, "Ask a follow-up", true, nullptr},
        {"reply target", true, true, false, false, "Reply to @ada…", false, "Ask Pyrvane instead"},
        {"asking instead", true, true, true, false, "Ask a follow-up", true, "Reply to @ada instead"},
        {"dictating", true, true, false, true, "Listening…", false, "Ask Pyrvane instead"},
    };
    m.prefs.show_me = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m.assistant.turns.clear();
        if (row.turns) m.assistant.turns.push_back(t);
        m.agents.clear();
        if (row.candidate) m.agents.push_back(agent("a1", AgentState::Waiting));
        m.assistant.ask_pyrvane_instead = row.instead;
        m.dictating = row.dictating;
        // The hint is checked through input_hint and again as the drawn text input's label.
        EXPECT_EQ(ui::assistant::input_hint(m), row.hint);
        settle();
        EXPECT_NE(node(row.hint, "textinput"), nullptr);
        EXPECT_EQ(node("Show me", "button") != nullptr, row.show_me);
        EXPECT_EQ(node("MicFill", "button") != nullptr, row.dictating);
        EXPECT_EQ(node("Mic", "button") != nullptr, !row.dictating);
        if (row.line) {
            EXPECT_NE(node(row.line, "button"), nullptr);
        } else {
            // With no reply target, neither switching button may appear.
            EXPECT_FALSE(has_label_starting("Reply to @ada instead") || node("Ask Pyrvane instead"));
        }
    }
    // The last row, dictating with a reply target, is still on screen, so "Ask Pyrvane instead" is
    // there to click.
    click("Ask Pyrvane instead", "button");
    EXPECT_EQ(pushed<app::Action::ToggleAskInstead>().size(), 1u);
}

TEST(AskInput, SendRule) {
    struct Row {
        const char* name;
        std::string text;
        bool attachment, asking, target, enabled;
    };
    // Whitespace-only text cannot be sent. A picture alone can. While an answer is pending,
    // sending is allowed only when an agent is the reply target.
    const Row rows[] = {
        {"text", "hi", false, false, false, true},
        {"blanks", "  \n ", false, false, false, false},
        {"a picture, no text", "", true, false, false, true},
        {"asking", "hi", false, true, false, false},
        {"asking, replying to an agent", "hi", false, true, true, true},
    };
    for (const Row& row : rows) {
        // A fresh model for each row, so attachments and turns do not carry over.
        model::Model m;
        if (row.attachment) m.assistant.attachments.push_back("/tmp/a.png");
        m.assistant.asking = row.asking;
        if (row.target) {
            model::AssistantTurn t = turn(1, "q", "a");
            t.task = task_to("a1");
            m.assistant.turns.push_back(t);
            m.agents.push_back(agent("a1", AgentState::Waiting));
        }
        EXPECT_EQ(ui::assistant::can_send(m, row.text), row.enabled) << row.name;
    }
}

TEST_F(AskScene, EnterSendsAndShiftEnterAddsALine) {
    struct Row {
        const char* name;
        std::string text;
        bool shift;
        std::size_t asks;
        std::string after;
    };
    const Row rows[] = {
        {"Enter sends, no line break", "hi", false, 1, "hi"},
        {"Shift+Enter adds a line", "hi", true, 0, "hi\n"},
        {"blanks send nothing", "   ", false, 0, "   "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // shift stays off through settle so the settling frames see no modifier; it is set only
        // for the Enter.
        shift = false;
        inputs.assistant = row.text;
        // Setting focus_asked to false makes the field ask for the keyboard again during settle.
        memory.focus_asked = false;  // the field takes the keyboard again
        settle();
        ASSERT_TRUE(field_active());
        shift = row.shift;
        press_enter();
        EXPECT_EQ(pushed<app::Action::AskAssistant>().size(), row.asks);
        // Enter sends without adding a line break, and the text stays as it was, "hi", until the
        // application empties the box.
        EXPECT_EQ(inputs.assistant, row.after);
    }
}

// A sent question leaves the box when the application empties it, also
// when that happens frames later (its pictures prepared first) and the view
// changed meanwhile (the picture row gone, a turn added, a failed task's card
// shown): the field holds nothing, and another Return sends nothing.
TEST_F(AskScene, ASentQuestionLeavesTheBoxAndReturnDoesNotSendItAgain) {
    struct Row {
        const char* name;
        bool picture;
        bool failed_task;
    };
    const Row rows[] = {
        {"plain", false, false}, {"with a picture", true, false}, {"after a failed task", false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Resets the whole assistant model, so each row starts with no turns, attachments or
        // pending answer.
        m.assistant = {};
        if (row.failed_task) {
            model::AssistantTurn first = turn(1, "Make a folder", "Starting it.");
            first.task = task_to(std::nullopt);
            first.task->error = "no folder";
            m.assistant.turns = {first};
        }
        if (row.picture) m.assistant.attachments = {"/tmp/photo.png"};
        inputs.assistant = "Where is it";
        memory.focus_asked = false;
        settle();
        ASSERT_TRUE(field_active());
        press_enter();
        ASSERT_EQ(pushed<app::Action::AskAssistant>().size(), 1u);
        // The application asks: the box is emptied at once, or once the
        // pictures are ready, and the turn joins the thread.
        m.assistant.asking = true;
        if (!row.picture) inputs.assistant.clear();
        frame();
        frame();
        inputs.assistant.clear();
        m.assistant.attachments.clear();
        model::AssistantTurn asked = turn(2, "Where is it", "");
        m.assistant.turns.push_back(asked);
        // The new turn joins the thread while the answer is pending; three frames later the answer
        // arrives.
        for (int i = 0; i < 3; ++i) frame();
        m.assistant.asking = false;
        m.assistant.turns.back().answer = "Here.";
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_EQ(inputs.assistant, "");
        actions.clear();
        // A second Return in the now-empty box must push nothing.
        press_enter();
        EXPECT_TRUE(pushed<app::Action::AskAssistant>().empty());
        EXPECT_EQ(inputs.assistant, "");
    }
}

// Escape is the window's key (it closes what is on top); the field keeps
// its text. The toolkit's field on its own put back what it held when it
// took the keyboard: a question sent since came back and the next Return
// sent it again; words typed since were lost.
TEST_F(AskScene, EscapeLeavesTheFieldsTextAsItIs) {
    struct Row {
        const char* name;
        // before is what the box holds when the field takes the keyboard. send says whether it is
        // sent before Escape. typed is entered after that. after is the text expected once Escape
        // has been pressed.
        std::string before;  // in the box when the field takes the keyboard
        bool send;
        std::string typed;
        std::string after;
    };
    const Row rows[] = {
        {"a sent question stays sent", "Where is it", true, "", ""},
        {"words typed since stay", "Where", false, " is it", "Where is it"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ImGui::SetCurrentContext(gui.context());
        ImGui::ClearActiveID();  // the field takes the keyboard anew, holding `before`
        inputs.assistant = row.before;
        memory.focus_asked = false;
        settle();
        ASSERT_TRUE(field_active());
        if (row.send) {
            press_enter();
            ASSERT_EQ(pushed<app::Action::AskAssistant>().size(), 1u);
            inputs.assistant.clear();  // the application asks
            frame();
        }
        ImGui::SetCurrentContext(gui.context());
        // For the second row, " is it" typed after "Where" makes "Where is it", which must survive
        // the Escape.
        ImGui::GetIO().AddInputCharactersUTF8(row.typed.c_str());
        frame();
        // Escape arrives with the mouse parked outside the window, so only the keyboard path is
        // exercised.
        frame({{-1000, -1000}, false, false, ImGuiKey_Escape});
        frame();
        EXPECT_EQ(inputs.assistant, row.after);
        actions.clear();
        press_enter();
        // Return sends only when text remained, for example "Where is it", and nothing after a
        // question already sent.
        EXPECT_EQ(pushed<app::Action::AskAssistant>().size(), row.after.empty() ? 0u : 1u);
    }
}

// Undo and redo after the application emptied the box: the steps of the
// typing before belonged to the text that went; taken back over the empty
// box they edited past its end and the toolkit aborted the program.
TEST_F(AskScene, UndoAndRedoAfterASentQuestionLeaveTheBoxEmpty) {
    inputs.assistant.clear();
    settle();
    ASSERT_TRUE(field_active());
    ImGui::SetCurrentContext(gui.context());
    // Typed while the field holds the keyboard, so the box records undo steps for this text.
    ImGui::GetIO().AddInputCharactersUTF8("Where is it");
    frame();
    ASSERT_EQ(inputs.assistant, "Where is it");
    press_enter();
    ASSERT_EQ(pushed<app::Action::AskAssistant>().size(), 1u);
    inputs.assistant.clear();  // the application asks
    frame();
    // Ctrl+Z, Ctrl+Z, Ctrl+Y, Ctrl+Z, each pressed in its own frame and followed by a frame with
    // Ctrl released. After each one the box must still be empty.
    for (const ImGuiKey key : {ImGuiKey_Z, ImGuiKey_Z, ImGuiKey_Y, ImGuiKey_Z}) {
        ctrl = true;
        frame({{-1000, -1000}, false, false, key});
        ctrl = false;
        frame();
        EXPECT_EQ(inputs.assistant, "");
    }
}

TEST_F(AskScene, CtrlVHeldAttachesOnePictureAndATextPasteNone) {
    // The first pass has no text on the clipboard, so Ctrl+V asks the application for a picture.
    // The second has text, which the field pastes itself, and no picture is asked for.
    for (const bool text_on_clipboard : {false, true}) {
        SCOPED_TRACE(text_on_clipboard);
        settle();
        ASSERT_TRUE(field_active());
        ImGui::SetCurrentContext(gui.context());
        ImGui::SetClipboardText(text_on_clipboard ? "words" : "");
        ctrl = true;
        // Held down for ten frames, Ctrl+V still counts once.
        for (int i = 0; i < 10; ++i) frame({{-1000, -1000}, false, false, ImGuiKey_V});
        ctrl = false;
        frame();
        EXPECT_EQ(pushed<app::Action::PastePicture>().size(), text_on_clipboard ? 0u : 1u);
        // Released and pressed again: another one.
        ctrl = true;
        frame({{-1000, -1000}, false, false, ImGuiKey_V});
        ctrl = false;
        frame();
        EXPECT_EQ(pushed<app::Action::PastePicture>().size(), text_on_clipboard ? 0u : 2u);
        // Empties the box so pasted text does not carry into the next pass.
        inputs.assistant.clear();
    }
}

TEST_F(AskScene, ADropPushesOneAttachWithItsLocalPaths) {
    settle();
    // Of the three dropped entries, the URL is left out and the two local paths are kept in order,
    // all in one AttachFiles.
    keys.record(input::Dropped{{"/tmp/a.png", "https://example.com/b.png", "/tmp/c.jpg"}});
    frame();
    const auto attach = pushed<app::Action::AttachFiles>();
    ASSERT_EQ(attach.size(), 1u);
    EXPECT_EQ(attach[0].paths, (std::vector<std::filesystem::path>{"/tmp/a.png", "/tmp/c.jpg"}));
    actions.clear();
    // A drop holding only a URL attaches nothing and pushes no action.
    keys.record(input::Dropped{{"https://example.com/only.png"}});
    frame();
    EXPECT_TRUE(pushed<app::Action::AttachFiles>().empty());
}

TEST_F(AskScene, AttachedPicturesHaveRemoveButtons) {
    m.assistant.attachments = {"/gone/a.png", "/gone/b.png"};
    // The attach problem text is shown as given, under the pictures.
    m.assistant.attach_problem = "Only 6 pictures fit.";
    settle();
    EXPECT_EQ(count("Remove this image"), 2u);
    EXPECT_NE(node("Only 6 pictures fit."), nullptr);
    const a11y::Node* send = node("Ask", "button");
    ASSERT_NE(send, nullptr);
    EXPECT_TRUE(send->enabled);  // a picture with an empty text
    // node finds the first "Remove this image", which belongs to the first attachment,
    // "/gone/a.png".
    click("Remove this image");
    ASSERT_EQ(pushed<app::Action::RemoveImage>().size(), 1u);
    EXPECT_EQ(pushed<app::Action::RemoveImage>()[0].path, "/gone/a.png");
}

TEST_F(AskScene, ButtonsPushTheirActions) {
    m.prefs.show_me = true;
    // The box holds a question, so Ask is enabled and "Show me" takes this text as its goal.
    inputs.assistant = "Where is the setting?";
    settle();
    click("Show me", "button");
    click("Paperclip", "button");
    click("Mic", "button");
    click("Ask", "button");
    ASSERT_EQ(pushed<app::Action::StartShowMe>().size(), 1u);
    EXPECT_EQ(pushed<app::Action::StartShowMe>()[0].goal, "Where is the setting?");
    EXPECT_EQ(pushed<app::Action::PickImages>().size(), 1u);
    ASSERT_EQ(pushed<app::Action::Dictate>().size(), 1u);
    // Dictation started from this panel targets the assistant's input.
    EXPECT_EQ(pushed<app::Action::Dictate>()[0].target.kind, dictation::DictationTarget::Kind::Assistant);
    EXPECT_EQ(pushed<app::Action::AskAssistant>().size(), 1u);
}

}  // namespace

namespace {

// The agent of the newest task asks a permission question it can answer in
// place: the task card shows the question box, and its number keys work only
// once "Use number keys" has the keyboard; key 3 answers with the third
// option and types nothing into the Ask input.
TEST_F(AskScene, NumberKeysOfATaskCardsQuestion) {
    // A permission question on a tmux route with a prompt id, the same conditions under which the
    // status rule test's agent could answer in place.
    model::Agent asking = agent("a1", AgentState::NeedsInput);
    asking.prompt_id = "p1";
    asking.question = "Run rm?";
    asking.question_kind = "permission";
    asking.choices.emplace();
    asking.choices->always = "Always allow rm";
    asking.route.emplace();
    asking.route->via = "tmux";
    m.agents = {asking};
    model::AssistantTurn t = turn(1, "Clean the build folder", "I've asked @ada.");
    t.task = task_to("a1");
    m.assistant.turns = {t};
    // A draft in the box shows where the digit goes: it is typed there first and must stay
    // untouched after the answer.
    inputs.assistant = "draft";
    settle();
    // The question box takes the place of the status line that would otherwise ask for a reply.
    EXPECT_EQ(node("Needs your answer. Reply below."), nullptr);  // the box shows instead
    ASSERT_NE(node("3. No", "button"), nullptr);
    // Feeds the digit three ways, as a key press and a typed character to the FrameInput and as a
    // character to the toolkit, then runs two frames.
    auto press_3 = [&] {
        keys.record(input::KeyPress{'3'});
        keys.record(input::Typed{U'3'});
        ImGui::SetCurrentContext(gui.context());
        ImGui::GetIO().AddInputCharacter('3');
        frame();
        frame();
    };
    press_3();  // the input box has the keyboard: the digit is typed there
    EXPECT_TRUE(pushed<app::Action::AnswerAgent>().empty());
    // Puts the draft back after the digit typed into the box changed it.
    inputs.assistant = "draft";
    frame();
    click("Use number keys", "button");
    press_3();
    const auto answers = pushed<app::Action::AnswerAgent>();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].prompt_id, "p1");
    // Key 3 picks the third option, whose kind is No.
    EXPECT_EQ(answers[0].answer.kind, model::AgentAnswer::Kind::No);
    EXPECT_EQ(inputs.assistant, "draft");
}

}  // namespace
