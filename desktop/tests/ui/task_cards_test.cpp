// The task area of a launch: which cards show, the app-access row, number
// keys on the first waiting card, answers of option and hand-off cards, the
// status, outcome and reason texts and the file rows, on a headless context
// with records read from the engine's JSON.
#include "ui/cards/task_cards.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "common/json/reader.h"
#include "support.h"
#include "support/temp_dir.h"
#include "ui/input/frame_input.h"

namespace {

using model::CardAnswer;

// Wraps one launch object in a cards event and reads it through launches_from_event; a parse error
// or a count other than one fails the test, and an empty result yields a default launch.
model::CardLaunch read_launch(const std::string& json) {
    auto v = pv::json::parse(R"({"type":"cards","launches":[)" + json + "]}");
    EXPECT_TRUE(v.ok()) << json;
    auto launches = model::launches_from_event(*v);
    EXPECT_EQ(launches.size(), 1u) << json;
    return launches.empty() ? model::CardLaunch{} : launches[0];
}

// Launch L1 with fixed fields; more is spliced in before cards, so it must end with a comma.
std::string launch_json(const std::string& cards, const std::string& more = "") {
    return R"({"id":"L1","kind":"claude","cwd":"/p","title":"t","createdAt":1,)" + more + R"("cards":[)" +
           cards + "]}";
}

// A card of kind ask whose question is its id and whose revision is 3; more goes before the
// closing brace, so it must start with a comma.
std::string ask(const std::string& id, const std::string& state, const std::string& more = "") {
    return R"({"id":")" + id + R"(","kind":"ask","state":")" + state +
           R"(","revision":3,"createdAt":1,"question":")" + id + "\"" + more + "}";
}

// Holds what card_view's ScreenContext refers to; keys_free is passed to card_view on each draw.
struct Tasks : ::testing::Test {
    ui_test::Headless gui{{380, 900}};
    model::Model m;
    model::Inputs inputs;
    model::UiState state;
    std::vector<app::Action> actions;
    assets::Assets images;
    input::FrameInput keys;
    model::CardLaunch launch;
    bool keys_free = true;

    void SetUp() override { input::set_current(&keys); }
    void TearDown() override { input::set_current(nullptr); }
    void draw() {
        ui::ScreenContext ctx{m, inputs, state, actions, images, {}};
        ui::cards::card_view(ctx, launch, keys_free);
    }
    void frame(const ui_test::Input& in = {}) {
        keys.begin_frame();
        gui.frame([&] { draw(); }, in);
    }
    // Replaces the launch, settles the layout and drops actions pushed during those frames, so
    // each check sees only actions from later clicks.
    void start(const std::string& json) {
        launch = read_launch(json);
        gui.settle([&] { draw(); });
        actions.clear();
    }
    const a11y::Node* node(std::string_view label) {
        for (const auto& n : gui.accessibility().nodes())
            if (n.label == label) return &n;
        return nullptr;
    }
    bool has(std::string_view label) { return node(label) != nullptr; }
    // Hover, press and release at the node's centre over three frames; a missing label fails the
    // test and returns early.
    void click(std::string_view label) {
        const a11y::Node* n = node(label);
        ASSERT_NE(n, nullptr) << label;
        const ImVec2 at = n->rect.GetCenter();
        frame({at, false});
        frame({at, true});
        frame({at, false});
    }
    // Copies out only AnswerCard actions, in push order.
    std::vector<app::actions::AnswerCard> answers() {
        std::vector<app::actions::AnswerCard> out;
        for (auto& a : actions)
            if (auto* c = std::get_if<app::Action::AnswerCard>(&a.v)) out.push_back(*c);
        return out;
    }
};

// Of nine cards, the answered, delivered and expired questions and the first result are left out;
// the cancelled and stopped cards come first, then the waiting ones, then the last result. Number
// keys go to the first waiting card.
TEST(TaskCards, ShownCardsAndTarget) {
    auto launch = read_launch(launch_json(
        ask("Q1", "answered") + "," + ask("Q2", "delivered") + "," +
        R"({"id":"R1","kind":"result","state":"shown","createdAt":1},)" + ask("Q3", "expired") + "," +
        ask("W1", "waiting") + "," + ask("Q4", "cancelled") + "," + ask("W2", "waiting") + "," +
        ask("Q5", "stopped") + "," + R"({"id":"R2","kind":"result","state":"shown","createdAt":1})"));
    std::vector<std::string> ids;
    for (const auto* card : ui::cards::shown_cards(launch)) ids.push_back(card->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"Q4", "Q5", "W1", "W2", "R2"}));
    ASSERT_NE(ui::cards::number_key_target(launch), nullptr);
    EXPECT_EQ(ui::cards::number_key_target(launch)->id, "W1");
}

// Card ids in card_sending show Sending… while waiting; a plain waiting, shown or unknown state
// shows no status line.
TEST(TaskCards, Texts) {
    model::Model m;
    m.card_sending = {"s"};
    struct Row {
        const char* id;
        const char* state;
        const char* text;  // nullptr: no line
    };
    const Row rows[] = {
        {"s", "waiting", "Sending…"},
        {"x", "waiting", nullptr},
        {"x", "answered", "Giving it to the agent…"},
        {"x", "delivered", "Sent"},
        {"x", "cancelled", "Closed by the agent"},
        {"x", "expired", "Closed: nobody answered in time"},
        {"x", "stopped", "Closed: the agent stopped waiting"},
        {"x", "unconfirmed", "Not sure the agent got it: it stopped waiting before it took your answer"},
        {"x", "shown", nullptr},
        {"x", "bogus", nullptr},
    };
    for (const Row& row : rows) {
        model::Card card;
        card.id = row.id;
        card.state = row.state;
        auto line = ui::cards::card_status(m, card);
        if (row.text) {
            ASSERT_TRUE(line) << row.state;
            EXPECT_EQ(line->text, row.text);
        } else {
            EXPECT_FALSE(line) << row.state;
        }
    }
    // An unknown or missing outcome reads as done.
    const std::pair<std::optional<std::string>, const char*> outcomes[] = {
        {"failed", "Didn't work"},      {"partial", "Partly done"},       {"done", "Says it's done"},
        {"whatever", "Says it's done"}, {std::nullopt, "Says it's done"},
    };
    for (const auto& [word, text] : outcomes) EXPECT_EQ(ui::cards::outcome_line(word).text, text);
    // An unknown or missing reason gets the text for other.
    const std::pair<std::optional<std::string>, const char*> reasons[] = {
        {"signIn", "Sign in yourself, in your own browser. Never send your password to the agent."},
        {"payment", "Only you can approve a payment."},
        {"identity", "Only you can prove who you are."},
        {"physical", "This needs you in person."},
        {"verification", "Only you can do this check. Never send codes to the agent."},
        {"other", "Only you can do this step."},
        {std::nullopt, "Only you can do this step."},
    };
    for (const auto& [word, text] : reasons) EXPECT_EQ(ui::cards::reason_text(word), text);
}

// The extension decides, case-insensitively, and a .sh in a folder name does not count. A file
// without an extension is runnable only when it has the execute bit, so tool with 0755 is and
// notes is not. A leading-dot name is not an extension, and the bytes before .exe do not matter.
TEST(TaskCards, RunnableFiles) {
    desktop_test::TempDir dir;
    const std::string tool = (dir.path / "tool").string();
    std::ofstream(tool) << "#!/bin/sh\n";
    ::chmod(tool.c_str(), 0755);
    const std::string plain = (dir.path / "notes").string();
    std::ofstream(plain) << "x";
    struct Row {
        std::string path;
        bool runnable;
    };
    const Row rows[] = {
        {"/tmp/x.PY", true},
        {"/tmp/a.AppImage", true},
        {"run.sh", true},
        {"/tmp/x.txt", false},
        {"/tmp/dir.sh/readme", false},
        {"/tmp/noext", false},
        {tool, true},
        {plain, false},
        {"/tmp/.bashrc", false},
        {std::string("\xff\xfe.exe"), true},
    };
    for (const Row& row : rows) EXPECT_EQ(cards::is_runnable_file(row.path), row.runnable) << row.path;
}

// An active launch shows the app-access row, the status as … plus its text, and each step marked ✓
// when done and ○ otherwise; once endedAt is set, the controls and status go but the steps stay.
TEST_F(Tasks, EndedLaunchHidesControlsAndStatus) {
    start(launch_json(
        "",
        R"("status":"testing","steps":[{"id":"1","title":"Build","done":true},{"id":"2","title":"Ship"}],)"));
    EXPECT_TRUE(has("Pause app access"));
    EXPECT_TRUE(has("… testing"));
    EXPECT_TRUE(has("✓ Build"));
    EXPECT_TRUE(has("○ Ship"));
    start(launch_json("",
                      R"("status":"testing","endedAt":5,"steps":[{"id":"1","title":"Build","done":true}],)"));
    EXPECT_FALSE(has("Pause app access"));
    EXPECT_FALSE(has("Stop session"));
    EXPECT_FALSE(has("… testing"));
    EXPECT_TRUE(has("✓ Build"));
}

// With control_held the button reads Continue app access, and Stop session pushes one TaskControl
// with action stop for launch L1.
TEST_F(Tasks, AppAccessRow) {
    m.control_held = true;
    start(launch_json(""));
    EXPECT_TRUE(has("Continue app access"));
    click("Stop session");
    ASSERT_EQ(actions.size(), 1u);
    auto* stop = std::get_if<app::Action::TaskControl>(&actions[0].v);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->action, "stop");
    EXPECT_EQ(stop->launch_id, "L1");
    // While a control request is in flight, both buttons are disabled and clicking pushes nothing.
    m.control_sending = true;
    actions.clear();
    frame();
    EXPECT_FALSE(node("Continue app access")->enabled);
    EXPECT_FALSE(node("Stop session")->enabled);
    click("Stop session");
    EXPECT_TRUE(actions.empty());
}

// Options are labelled with their 1-based number; the answer carries the card's revision 3 from
// ask.
TEST_F(Tasks, OptionCardAnswers) {
    start(launch_json(ask("W1", "waiting", R"(,"options":["Red","Blue"])")));
    click("2. Blue");
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0].card_id, "W1");
    EXPECT_EQ(answers()[0].answer.choice, "Blue");
    EXPECT_EQ(answers()[0].revision, 3);

    // While the answer is in flight clicks do nothing.
    m.card_sending = {"W1"};
    actions.clear();
    click("1. Red");
    EXPECT_TRUE(answers().empty());
    EXPECT_TRUE(has("Sending…"));
}

// An answered card echoes a typed answer and drops the free-text field; a delivered choice shows
// Sent without echoing the choice.
TEST_F(Tasks, AnsweredTextOrChoice) {
    start(launch_json(ask("A", "answered", R"(,"options":["Red"],"answer":{"text":"green please"})")));
    EXPECT_TRUE(has("You answered: green please"));
    EXPECT_FALSE(has("Or answer in your own words"));
    start(launch_json(ask("A", "delivered", R"(,"options":["Red"],"answer":{"choice":"Red"})")));
    EXPECT_FALSE(has("You answered: Red"));
    EXPECT_TRUE(has("Sent"));
}

// A draft of spaces alone sends nothing and is kept; a draft with words is sent trimmed and
// removed from card_drafts.
TEST_F(Tasks, SpacesKeepTheDraft) {
    start(launch_json(ask("W1", "waiting")));
    EXPECT_TRUE(has("Your answer"));
    state.card_drafts["W1"] = "   ";
    click("Send");
    EXPECT_TRUE(answers().empty());
    EXPECT_EQ(state.card_drafts["W1"], "   ");
    state.card_drafts["W1"] = "  do it  ";
    click("Send");
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0].answer.text, "do it");
    EXPECT_FALSE(state.card_drafts.contains("W1"));
}

TEST_F(Tasks, EnterInTheFieldSends) {
    // Headless restores the previous context after construction, so gui's context is made current
    // before its key map is changed; Enter is mapped to 13, the key sent below.
    ImGui::SetCurrentContext(gui.context());
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = 13;
    start(launch_json(ask("W1", "waiting", R"(,"options":["A"])")));
    state.card_drafts["W1"] = "my words";
    click("Or answer in your own words");  // the field takes the keyboard
    EXPECT_TRUE(answers().empty());
    const ImVec2 at = node("Or answer in your own words")->rect.GetCenter();
    ui_test::Input enter{at, false};
    enter.key = 13;
    // One frame with key 13 held while the field has focus sends the draft as text, with no choice
    // set.
    frame(enter);
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0].answer.text, "my words");
    EXPECT_FALSE(answers()[0].answer.choice);
}

// For a hand-off, the step follows Your turn:, an https URL shows Open with its host, and
// instructions are numbered. A note of spaces sends done alone, without text, with the card's
// revision 9.
TEST_F(Tasks, HandOffNoteOfSpacesSendsDoneAlone) {
    start(launch_json(
        R"({"id":"H","kind":"handOff","state":"waiting","revision":9,"createdAt":1,"step":"Sign in","reason":"signIn",
            "url":"https://example.com/login","instructions":["Open it","Sign in"]})"));
    EXPECT_TRUE(has("Your turn: Sign in"));
    EXPECT_TRUE(has("Open example.com"));
    EXPECT_TRUE(has("1. Open it"));
    EXPECT_TRUE(has("Sign in yourself, in your own browser. Never send your password to the agent."));
    state.card_drafts["H"] = "   ";
    click("I've done it");
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0].answer.done, true);
    EXPECT_FALSE(answers()[0].answer.text);
    EXPECT_EQ(answers()[0].revision, 9);
    // A mailto URL gives no Open row; the loop checks that no label starts with Open.
    start(launch_json(R"({"id":"H","kind":"handOff","state":"waiting","createdAt":1,"url":"mailto:x"})"));
    EXPECT_FALSE(has("Open "));
    for (const auto& n : gui.accessibility().nodes()) EXPECT_NE(n.label.rfind("Open ", 0), 0u) << n.label;
}

// The hint shows only for a waiting question with options that is the first waiting card, and only
// when keys_free is set.
TEST_F(Tasks, NumberKeysOnlyOnTheFirstWaitingQuestion) {
    struct Row {
        const char* name;
        std::string cards;
        bool free;
        bool hint;
    };
    const Row rows[] = {
        {"a question first", ask("W1", "waiting", R"(,"options":["A","B"])"), true, true},
        {"the host keeps the keys", ask("W1", "waiting", R"(,"options":["A","B"])"), false, false},
        {"no options", ask("W1", "waiting"), true, false},
        {"a hand-off first",
         R"({"id":"H","kind":"handOff","state":"waiting","createdAt":1},)" +
             ask("W1", "waiting", R"(,"options":["A"])"),
         true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        keys_free = row.free;
        start(launch_json(row.cards));
        EXPECT_EQ(has("Use number keys"), row.hint);
    }

    keys_free = true;
    start(launch_json(ask("W1", "waiting", R"(,"options":["A","B"])")));
    // Once the hint is clicked, 3 picks nothing with two options, while 2 picks the second option,
    // B.
    click("Use number keys");
    keys.record(input::KeyPress{'3'});
    frame();
    frame();
    EXPECT_TRUE(answers().empty());  // 3 on two options
    keys.record(input::KeyPress{'2'});
    keys.begin_frame();
    gui.frame([&] { draw(); });
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0].answer.choice, "B");
}

// Four file rows: an existing text file, an existing script, the folder, and a path that does not
// exist.
TEST_F(Tasks, ResultCardFilesAndCopy) {
    desktop_test::TempDir dir;
    const std::string doc = (dir.path / "report.txt").string();
    std::ofstream(doc) << "x";
    const std::string script = (dir.path / "x.PY").string();
    std::ofstream(script) << "x";
    const std::string folder = dir.path.string();
    const std::string gone = (dir.path / "gone.txt").string();
    start(
        launch_json(R"({"id":"R","kind":"result","state":"shown","createdAt":1,"outcome":"partial","files":[)"
                    R"({"path":")" +
                    doc +
                    R"(","name":"report.txt"},)"
                    R"({"path":")" +
                    script +
                    R"(","name":"x.PY"},)"
                    R"({"path":")" +
                    folder +
                    R"(","name":"dir","folder":true},)"
                    R"({"path":")" +
                    gone + R"(","name":"gone.txt"}]})"));
    EXPECT_TRUE(has("Partly done"));
    // Show appears for the three rows that exist, Open only for the text file and not for the
    // script or the folder, and the missing file reads Moved or deleted.
    int shows = 0, opens = 0;
    for (const auto& n : gui.accessibility().nodes()) {
        shows += n.label == "Show";
        opens += n.label == "Open";
    }
    EXPECT_EQ(shows, 3);
    EXPECT_EQ(opens, 1);  // only report.txt
    EXPECT_TRUE(has("Moved or deleted"));
    // Copy pushes one CopyText action, here with empty text.
    click("Copy");
    ASSERT_EQ(actions.size(), 1u);
    auto* copy = std::get_if<app::Action::CopyText>(&actions[0].v);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text, "");
}

// A routine card without a routine object records no nodes at all; with one it shows the name and
// a review button, and a routine that is not an object shows Suggested routine.
TEST_F(Tasks, RoutineCardWithoutRoutineDrawsNothing) {
    start(launch_json(R"({"id":"r","kind":"routine","state":"shown","createdAt":1})", R"("endedAt":2,)"));
    EXPECT_TRUE(gui.accessibility().nodes().empty());
    start(launch_json(
        R"({"id":"r","kind":"routine","state":"shown","createdAt":1,"routine":{"name":"Nightly"}})",
        R"("endedAt":2,)"));
    EXPECT_TRUE(has("Nightly"));
    click("Review routine…");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<app::Action::ReviewRoutine>(actions[0].v));
    start(launch_json(R"({"id":"r","kind":"routine","state":"shown","createdAt":1,"routine":[1]})",
                      R"("endedAt":2,)"));
    EXPECT_TRUE(has("Suggested routine"));
}

}  // namespace
