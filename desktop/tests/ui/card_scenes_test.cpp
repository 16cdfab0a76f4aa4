// Scenes of the question card and the task area drawn 380 points wide
// through the offscreen render harness, checked on the accessibility tree and
// on the amber frame's pixels: the three question forms, one launch per
// status line, and the hand-off reasons.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "common/json/reader.h"
#include "fixture/harness.h"
#include "os/png_writer.h"
#include "support.h"
#include "support/temp_dir.h"
#include "ui/a11y_nodes.h"
#include "ui/cards/question_box.h"
#include "ui/cards/task_cards.h"

namespace {

using Drawn = ui_test::A11yNode;

// Starts the render harness at the fixture's scale before each test. A skip in SetUp skips the
// test body too.
class CardScene : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
        auto h = fixture::Harness::start(scale);
        ASSERT_TRUE(h.ok()) << h.error().full_text();
        harness = std::move(*h);
    }
    // Renders one 380 x 900 frame. Drawing starts at (12, 12) and items stop 12 points short of
    // the right edge. Actions are cleared inside the frame, so only that frame's actions remain.
    // The image and the flattened accessibility nodes are kept for checks.
    void render(const std::function<void(ui::ScreenContext&)>& draw) {
        fixture::RenderRequest req;
        req.size = ImVec2(380, 900);
        req.scale = scale;
        auto out = harness->render(req, [&](fixture::FrameContext& fc) {
            actions.clear();
            ui::ScreenContext ctx{m, inputs, state, actions, fc.assets, {}};
            ImGui::SetCursorPos(ImVec2(12, 12));
            ImGui::PushItemWidth(-12);
            draw(ctx);
            ImGui::PopItemWidth();
        });
        ASSERT_TRUE(out.ok()) << out.error().full_text();
        image = std::move(out->image);
        nodes.clear();
        auto tree = pv::json::parse(out->accessibility);
        ASSERT_TRUE(tree.ok());
        ui_test::flatten_a11y(*tree, nodes);
    }
    const Drawn* find(std::string_view label) const {
        for (const auto& n : nodes)
            if (n.label == label) return &n;
        return nullptr;
    }
    // The frame's fill just inside its top-left corner, left of and above a text.
    bool amber_behind(const Drawn& text) const {
        // Five units left of and above the text's top-left corner. The rect is in points while the
        // image is in pixels, so the two agree only at scale 1.
        const std::uint8_t* p =
            image.pixel(static_cast<int>(text.rect.Min.x) - 5, static_cast<int>(text.rect.Min.y) - 5);
        // Amber is judged as red exceeding blue by more than 10.
        return p[0] > p[2] + 10;
    }

    // A subclass may change this in its constructor, which runs before SetUp reads it.
    float scale = 1;
    std::unique_ptr<fixture::Harness> harness;
    model::Model m;
    model::Inputs inputs;
    model::UiState state;
    std::vector<app::Action> actions;
    assets::Image image;
    std::vector<Drawn> nodes;
};

// The base JSON ends with a comma, so "more" must be further members with no leading comma. On a
// parse failure the test records it and gets a default Agent.
model::Agent read_agent(const std::string& more) {
    auto v = pv::json::parse(R"({"id":"a1","kind":"claude","handle":"ada","pid":1,"state":"needs_input",)"
                             R"("promptId":"p1","canReply":true,"stateSource":"hook",)" +
                             more + "}");
    EXPECT_TRUE(v.ok());
    auto a = model::Agent::deserialize_value(*v);
    EXPECT_TRUE(a.ok());
    return a.ok() ? *a : model::Agent{};
}

// Wraps the given cards in one launch. If the event yields no launches, a default launch comes
// back.
model::CardLaunch read_launch(const std::string& cards) {
    auto v = pv::json::parse(R"({"launches":[{"id":"L","kind":"claude","cwd":"/p","title":"t","createdAt":1,)"
                             R"("endedAt":2,"cards":[)" +
                             cards + "]}]}");
    EXPECT_TRUE(v.ok()) << cards;
    auto launches = model::launches_from_event(*v);
    return launches.empty() ? model::CardLaunch{} : launches[0];
}

// Each question kind lists its labels in drawing order, with "Vesmark Pyrvane" left out. The
// second label is the title, which must have the amber frame behind it, and drawing alone pushes
// no action.
TEST_F(CardScene, QuestionForms) {
    struct Row {
        const char* name;
        std::string agent;
        std::vector<std::string> labels;
    };
    const Row rows[] = {
        {"permission",
         R"("question":"Edit main.cpp?","questionKind":"permission","choices":{"questions":[],"always":"Yes, and don't ask again"})",
         {"Use number keys", "Edit main.cpp?", "1. Yes", "2. Yes, and don't ask again", "3. No"}},
        {"plan",
         R"("questionKind":"plan","questionDetail":"Step one")",
         {"Use number keys", "Its plan is ready. Start on it?", "plan", "Step one", "1. Yes, start on it",
          "2. No, keep planning"}},
        {"choice",
         R"("questionKind":"choice","choices":{"questions":[{"question":"Which db?","header":"DB","options":[{"label":"SQLite","description":"small"},{"label":"Postgres"}]},{"question":"Tests?","multiSelect":true,"options":[{"label":"Unit"}]}]})",
         {"Use number keys", "DB", "Which db?", "1. SQLite", "2. Postgres", "Pick any", "Tests?", "Unit",
          "Send answers", "Don't answer"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const model::Agent agent = read_agent(row.agent);
        render([&](ui::ScreenContext& ctx) { ui::chat::agent_question_box(ctx, agent, true); });
        std::vector<std::string> labels;
        for (const auto& n : nodes)
            if (!n.label.empty() && n.label != "Vesmark Pyrvane") labels.push_back(n.label);
        EXPECT_EQ(labels, row.labels);
        const Drawn* title = find(row.labels[1]);
        ASSERT_NE(title, nullptr);
        EXPECT_TRUE(amber_behind(*title));
        EXPECT_TRUE(actions.empty());
    }
}

// At twice the scale (a 2x display): a one-line option label stands centred
// on its row, beside the marker, not at the row's top.
class CardSceneAtTwice : public CardScene {
protected:
    // Doubles the scale so one point spans two pixels.
    CardSceneAtTwice() { scale = 2; }
    // The rows of bright (text) pixels inside a rectangle given in points.
    std::pair<int, int> ink_rows(const ImRect& r) const {
        int top = -1, bottom = -1;
        for (int y = static_cast<int>(r.Min.y * 2); y < static_cast<int>(r.Max.y * 2); ++y)
            for (int x = static_cast<int>(r.Min.x * 2); x < static_cast<int>(r.Max.x * 2); ++x) {
                const std::uint8_t* p = image.pixel(x, y);
                if (p[0] > 170 && p[1] > 170 && p[2] > 170) {
                    if (top < 0) top = y;
                    bottom = y;
                }
            }
        return {top, bottom};
    }
};

TEST_F(CardSceneAtTwice, OneLineOptionLabelsStandCentred) {
    const model::Agent agent = read_agent(R"("question":"Edit main.cpp?","questionKind":"permission")");
    render([&](ui::ScreenContext& ctx) { ui::chat::agent_question_box(ctx, agent, true); });
    // Setting PV_DUMP_SCENE writes the rendered frame as a PNG to that path, for looking at by
    // eye.
    if (const char* dump = std::getenv("PV_DUMP_SCENE")) {
        auto png = os::encode_screen_png(image.width, image.height, image.rgba);
        if (png.ok()) desktop_test::write_file(dump, std::string(png->begin(), png->end()));
    }
    for (const char* label : {"1. Yes"}) {
        SCOPED_TRACE(label);
        const Drawn* row = find(label);
        ASSERT_NE(row, nullptr);
        // The label's ink, right of the marker, against the row's middle.
        const ImRect text(row->rect.Min.x + 37, row->rect.Min.y, row->rect.Max.x - 8, row->rect.Max.y);
        const auto [top, bottom] = ink_rows(text);
        ASSERT_GE(top, 0);
        // The middle of the ink must be within 3 pixels of the row's centre, which is also
        // converted to pixels.
        EXPECT_NEAR((top + bottom) / 2.0, row->rect.GetCenter().y * 2, 3.0);
    }
}

// Each card state shows its own status line. A waiting card whose id is in card_sending shows
// "Sending…" instead.
TEST_F(CardScene, OneLaunchPerStatusLine) {
    struct Row {
        const char* state;
        bool sending;
        const char* line;
    };
    const Row rows[] = {
        {"waiting", true, "Sending…"},
        {"answered", false, "Giving it to the agent…"},
        {"delivered", false, "Sent"},
        {"cancelled", false, "Closed by the agent"},
        {"expired", false, "Closed: nobody answered in time"},
        {"stopped", false, "Closed: the agent stopped waiting"},
        {"unconfirmed", false, "Not sure the agent got it: it stopped waiting before it took your answer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        const model::CardLaunch launch =
            read_launch(std::string(R"({"id":"c","kind":"ask","state":")") + row.state +
                        R"(","createdAt":1,"question":"Colour?","options":["Red"]})");
        // The model is shared by all rows, so the sending set is reset each time.
        m.card_sending.clear();
        if (row.sending) m.card_sending.insert("c");
        render([&](ui::ScreenContext& ctx) { ui::cards::card_view(ctx, launch, true); });
        EXPECT_NE(find(row.line), nullptr);
        const Drawn* question = find("Colour?");
        ASSERT_NE(question, nullptr);
        // A waiting card keeps its amber frame while its answer is sending.
        EXPECT_EQ(amber_behind(*question), std::string(row.state) == "waiting");
    }
}

// Each hand-off reason has its own warning, and an unknown reason falls back to the "other" text.
// The Open button names only the URL's host. The extra note about protected sign-in appears only
// for signIn.
TEST_F(CardScene, HandOffReasons) {
    const std::pair<const char*, const char*> rows[] = {
        {"signIn", "Sign in yourself, in your own browser. Never send your password to the agent."},
        {"payment", "Only you can approve a payment."},
        {"identity", "Only you can prove who you are."},
        {"physical", "This needs you in person."},
        {"verification", "Only you can do this check. Never send codes to the agent."},
        {"other", "Only you can do this step."},
        {"somethingNew", "Only you can do this step."},
    };
    for (const auto& [reason, text] : rows) {
        SCOPED_TRACE(reason);
        const model::CardLaunch launch = read_launch(
            std::string(
                R"({"id":"h","kind":"handOff","state":"waiting","createdAt":1,"step":"Pay","reason":")") +
            reason + R"(","why":"It needs a card.","url":"https://shop.example/pay?x=1"})");
        render([&](ui::ScreenContext& ctx) { ui::cards::card_view(ctx, launch, true); });
        EXPECT_NE(find(text), nullptr);
        EXPECT_NE(find("Your turn: Pay"), nullptr);
        EXPECT_NE(find("The agent says: It needs a card."), nullptr);
        EXPECT_NE(find("Open shop.example"), nullptr);
        EXPECT_NE(find("Add a note (optional)"), nullptr);
        EXPECT_EQ(find("This card does not pause other work or provide protected sign-in.") != nullptr,
                  std::string(reason) == "signIn");
        EXPECT_TRUE(amber_behind(*find("Your turn: Pay")));
    }
}

// Broken cards must still draw: an unknown kind and state, an ask with no options that falls back
// to a free answer, two files that cannot be reached and show as moved or deleted, and a URL with
// no host that gets no Open button.
TEST_F(CardScene, BadCardsDrawTheirFallbacks) {
    const std::string long_name(3000, 'x');
    const model::CardLaunch launch = read_launch(
        R"({"id":"u","kind":"mystery","state":"weird","createdAt":1},)"
        R"({"id":"e","kind":"ask","state":"waiting","createdAt":1,"options":[]},)"
        R"({"id":"r","kind":"result","state":"shown","createdAt":1,"files":[{"path":"/nonexistent/)" +
        long_name + R"(","name":")" + long_name +
        R"("},{"path":"/proc/1/root/x","name":"locked"}]},)"
        R"({"id":"h","kind":"handOff","state":"waiting","createdAt":1,"url":"https:"})");
    render([&](ui::ScreenContext& ctx) { ui::cards::card_view(ctx, launch, true); });
    EXPECT_NE(find("Your answer"), nullptr);  // options empty: own words only
    int moved = 0;
    for (const auto& n : nodes) moved += n.label == "Moved or deleted";
    EXPECT_EQ(moved, 2);
    for (const auto& n : nodes) EXPECT_NE(n.label.rfind("Open ", 0), 0u) << n.label;
}

}  // namespace
