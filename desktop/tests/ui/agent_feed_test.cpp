// The agent feed: its rules (hints, edges, More, Clear all, finished
// launches), its scenes through the offscreen render harness checked on the
// accessibility tree and a few pixels, and its clicks on a headless context
// with synthetic pointer input between frames.
#include "ui/inbox/agent_feed.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/json/reader.h"
#include "fixture/harness.h"
#include "model/agents/turns.h"
#include "support.h"
#include "ui/a11y_nodes.h"
#include "ui/chat/header_text.h"
#include "ui/inbox/feed_card.h"
#include "ui/inbox/feed_rules.h"
#include "ui/panel/panel_body.h"

namespace {

using model::AgentState;
using model::View;

// Fixed clock in milliseconds that every scene passes as the environment's time, so ages drawn on
// cards do not depend on the machine's clock.
constexpr double kNow = 1.7e12;

// The id doubles as the handle, so labels read "@a1". Setting state_since five minutes before kNow
// makes a card's age read "5m", as the "New, Recent, 5m" status in the tooltip test shows.
model::Agent make_agent(std::string id, AgentState state = AgentState::Waiting) {
    model::Agent a;
    a.id = id;
    a.handle = id;
    a.kind = "claude";
    a.state = state;
    a.state_since = kNow - 5 * 60'000;
    return a;
}

// An agent whose permission question can be answered from the panel.
model::Agent answerable_agent(std::string id) {
    // The agent is built through deserialize_value from JSON, so the permission fields (promptId,
    // questionKind, route, canReply) are set as parsing sets them. The id is spliced in raw, so it
    // must not hold a quote or a backslash.
    auto v = pv::json::parse(R"({"id":")" + id +
                             R"(","kind":"claude","handle":"ada","pid":1,"state":"needs_input",)"
                             R"("promptId":"p1","questionKind":"permission","question":"Run the tests?",)"
                             R"("route":{"via":"tmux"},"canReply":true,"stateSource":"hook"})");
    // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions returning
    // void. On failure a default Agent is returned and the calling test fails on its later checks.
    EXPECT_TRUE(v.ok());
    auto a = model::Agent::deserialize_value(*v);
    EXPECT_TRUE(a.ok());
    return a.ok() ? *a : model::Agent{};
}

// A launch whose ended_at is nullopt is still open. Its `cards` result cards get ids "<id>-c0",
// "<id>-c1" and so on, and its title "Task <id>" is the label the scenes look for.
model::CardLaunch launch(std::string id, std::optional<double> ended, std::size_t cards,
                         std::optional<std::string> agent = std::nullopt) {
    model::CardLaunch l;
    l.id = id;
    l.title = "Task " + id;
    l.ended_at = ended;
    l.agent_id = std::move(agent);
    for (std::size_t i = 0; i < cards; ++i) {
        model::Card c;
        c.id = id + "-c" + std::to_string(i);
        c.kind = "result";
        c.state = "shown";
        l.cards.push_back(c);
    }
    return l;
}

// ---- rules ----

TEST(FeedRules, RunningHint) {
    EXPECT_EQ(ui::inbox::running_hint(0), "No agents running.");
    EXPECT_EQ(ui::inbox::running_hint(1), "1 agent running.");
    EXPECT_EQ(ui::inbox::running_hint(3), "3 agents running.");
}

TEST(FeedRules, CardEdge) {
    struct Row {
        bool recipient, fresh;
        theme::Rgba edge;
    };
    // The reply recipient's edge is accent at alpha 153 (60 %) whether or not the turn is new. A
    // new turn alone gets alpha 77 (30 %), and any other turn gets white at 26 (10 %).
    const Row rows[] = {
        {true, true, theme::at_alpha(theme::kAccent, 153)},  // the recipient wins over new
        {true, false, theme::at_alpha(theme::kAccent, 153)},
        {false, true, theme::at_alpha(theme::kAccent, 77)},
        {false, false, theme::white(26)},
    };
    // Streaming both flags tells which row failed.
    for (const Row& row : rows)
        EXPECT_EQ(ui::inbox::card_edge(row.recipient, row.fresh), row.edge) << row.recipient << row.fresh;
}

TEST(FeedRules, MoreCountsScalarValues) {
    std::string e_acute;
    // 280 two-byte characters make 560 bytes, so the rows show that has_more counts Unicode
    // scalars, not bytes. The limit is 280, and 281 adds More.
    for (int i = 0; i < 280; ++i) e_acute += "é";
    struct Row {
        const char* name;
        std::string text;
        std::size_t scalars;
        bool more;
    };
    const Row rows[] = {
        {"280 letters", std::string(280, 'a'), 280, false},
        {"281 letters", std::string(281, 'a'), 281, true},
        {"280 two-byte characters", e_acute, 280, false},
        {"281 with one emoji", e_acute + "\xF0\x9F\x98\x80", 281, true},
        {"ill-formed bytes count one each", "\xFF\xFE" + std::string(279, 'a'), 281, true},
        {"a cut sequence at the end", std::string(279, 'a') + "\xE2\x82", 281, true},
        {"empty", "", 0, false},
    };
    // Ill-formed bytes count one each: 2 bad bytes plus 279 letters is 281. The two bytes of a
    // sequence cut short at the end also count as two.
    for (const Row& row : rows) {
        EXPECT_EQ(ui::inbox::scalar_count(row.text), row.scalars) << row.name;
        EXPECT_EQ(ui::inbox::has_more(row.text), row.more) << row.name;
    }
}

// Precedence grows with each step. With nothing set there is no place; then the host app; then
// tmux, shown as "tmux <target>" over the host; then source, which overrides both.
TEST(FeedRules, PlaceAndSecondLine) {
    model::Agent a = make_agent("a1");
    EXPECT_EQ(ui::inbox::agent_place(a), std::nullopt);
    a.host = model::HostApp{};
    a.host->app = "Konsole";
    EXPECT_EQ(ui::inbox::agent_place(a), "Konsole");
    a.tmux = model::TmuxPane{};
    a.tmux->target = "main:1.0";
    EXPECT_EQ(ui::inbox::agent_place(a), "tmux main:1.0");
    a.source = "vscode";
    EXPECT_EQ(ui::inbox::agent_place(a), "vscode");
    // join_present skips absent parts and joins the rest with " · ". With all parts absent it
    // gives the empty string.
    EXPECT_EQ(ui::inbox::join_present({std::string("web"), std::nullopt, std::string("vscode")}),
              "web · vscode");
    EXPECT_EQ(ui::inbox::join_present({std::nullopt, std::nullopt}), "");
}

// The keys follow the earlier list's order, and "gone" has no agent, so it yields nothing. a1,
// listed both fresh and earlier, yields one key. a3's key shows the turn key format
// "<id>@<state_since>" with 42.9 cut to 42.
TEST(FeedRules, ClearAllSkipsAgentsThatHaveGone) {
    model::Model m;
    m.agents = {make_agent("a1"), make_agent("a3")};
    m.agents[1].state_since = 42.9;
    m.inbox.fresh = {"a1"};
    m.inbox.earlier = {"gone", "a3", "a1"};
    EXPECT_EQ(ui::inbox::clear_all_keys(m),
              (std::vector<std::string>{"a3@42", model::turn_key(m.agents[0])}));
}

// "open" has no end and "empty" has no cards, so both are dropped. The two ended launches with
// cards come back in the order listed.
TEST(FeedRules, FinishedLaunchesEndedWithCards) {
    model::Model m;
    m.launches = {launch("open", std::nullopt, 2), launch("empty", kNow, 0), launch("done", kNow, 1),
                  launch("later", kNow - 1, 3)};
    std::vector<std::string> ids;
    for (const model::CardLaunch* l : ui::inbox::finished_launches(m)) ids.push_back(l->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"done", "later"}));
}

// ---- scenes ----

using Node = ui_test::A11yNode;

// Renders the whole panel body offscreen, then checks both the accessibility tree and the image.
// Each draw() replaces image and nodes, so tests mutate m, inputs or ui_state and then redraw.
class FeedScene : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
        auto h = fixture::Harness::start(1);
        ASSERT_TRUE(h.ok()) << h.error().full_text();
        harness = std::move(*h);
        // Every scene starts on the Inbox view with a ready engine; tests switch m.panel where
        // they need the Agents view.
        m.engine.state = model::EngineHealth::State::Ready;
        m.panel = View::Inbox;
    }
    void draw() {
        fixture::RenderRequest req;
        req.size = ImVec2(380, 900);
        // The lambda captures the fixture by reference, so model changes made between draws show
        // up. actions is cleared on each frame, so only the last frame's actions remain.
        auto out = harness->render(req, [&](fixture::FrameContext& fc) {
            actions.clear();
            ui::ScreenContext ctx{m,       inputs,    ui_state,
                                  actions, fc.assets, ui::Environment{"/home/u", kNow, false}};
            // The body is laid out 1100 high inside a 900-high image, so anything below 900 is not
            // in the image; reddest skips pixels outside it.
            ui::panel_body(ctx, 380, 1100);
        });
        ASSERT_TRUE(out.ok()) << out.error().full_text();
        image = std::move(out->image);
        nodes.clear();
        auto tree = pv::json::parse(out->accessibility);
        ASSERT_TRUE(tree.ok());
        // find below returns the first node whose label matches exactly, or null.
        ui_test::flatten_a11y(*tree, nodes);
    }
    const Node* find(std::string_view label) const {
        for (const Node& n : nodes)
            if (n.label == label) return &n;
        return nullptr;
    }
    bool has(std::string_view label) const { return find(label) != nullptr; }
    // The strongest red among the pixels of rect.
    int reddest(const ImRect& rect) const {
        int best = 0;
        for (int y = static_cast<int>(rect.Min.y); y < static_cast<int>(rect.Max.y); ++y)
            for (int x = static_cast<int>(rect.Min.x); x < static_cast<int>(rect.Max.x); ++x)
                if (x >= 0 && y >= 0 && x < image.width && y < image.height)
                    best = std::max(best, static_cast<int>(image.pixel(x, y)[0]));
        return best;
    }
    // Not bounds checked; the caller must keep x and y inside the image.
    const std::uint8_t* pixel(float x, float y) const {
        return image.pixel(static_cast<int>(x), static_cast<int>(y));
    }

    std::unique_ptr<fixture::Harness> harness;
    model::Model m;
    model::Inputs inputs;
    model::UiState ui_state;
    std::vector<app::Action> actions;
    assets::Image image;
    std::vector<Node> nodes;
};

// The inbox lists stay empty, so the Inbox view shows its empty title while the hint counts the
// Working agents. The Agents view with no agents has its own title and hint.
TEST_F(FeedScene, EmptyStatesAndHints) {
    struct Row {
        const char* name;
        View view;
        std::size_t agents;
        std::string title, hint;
    };
    const Row rows[] = {
        {"waiting, no agents", View::Inbox, 0, "Nothing waiting on you", "No agents running."},
        {"waiting, one agent", View::Inbox, 1, "Nothing waiting on you", "1 agent running."},
        {"waiting, three agents", View::Inbox, 3, "Nothing waiting on you", "3 agents running."},
        {"agents, none", View::Agents, 0, "No agents running",
         "Start Claude Code, Codex, OpenCode, Pi, Gemini or another agent in any terminal."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m.panel = row.view;
        m.agents.clear();
        for (std::size_t i = 0; i < row.agents; ++i)
            m.agents.push_back(make_agent("a" + std::to_string(i), AgentState::Working));
        draw();
        EXPECT_TRUE(has(row.title));
        EXPECT_TRUE(has(row.hint));
    }
}

// WAITING counts the fresh and earlier entries (2), and AGENTS counts every agent (3). checked
// marks the selected tab.
TEST_F(FeedScene, TabsCountAndBadges) {
    m.agents = {make_agent("a1"), make_agent("a2"), make_agent("a3", AgentState::Working)};
    m.inbox.fresh = {"a1"};
    m.inbox.earlier = {"a2"};
    draw();
    const Node* waiting = find("WAITING, 2");
    const Node* agents = find("AGENTS, 3");
    ASSERT_NE(waiting, nullptr);
    ASSERT_NE(agents, nullptr);
    EXPECT_EQ(waiting->checked, true);
    EXPECT_EQ(agents->checked, false);
    // The selected WAITING badge is amber; AGENTS's is grey.
    const ImRect waiting_badge(waiting->rect.Max.x - 14, waiting->rect.Min.y, waiting->rect.Max.x,
                               waiting->rect.Max.y);
    EXPECT_GT(reddest(waiting_badge), 150);
    const float with_badge = waiting->rect.GetWidth();

    // With a count of 0 the badge is gone, so the tab narrows by more than 12 points and nothing
    // red shows in the 11 points beyond it.
    m.agents.clear();
    m.inbox = {};
    draw();
    waiting = find("WAITING, 0");
    ASSERT_NE(waiting, nullptr);
    ASSERT_TRUE(has("AGENTS, 0"));
    EXPECT_LT(waiting->rect.GetWidth(), with_badge - 12);  // no badge at 0
    // Nothing drawn right of the title where the badge would be.
    const ImRect beyond(waiting->rect.Max.x + 1, waiting->rect.Min.y, waiting->rect.Max.x + 12,
                        waiting->rect.Max.y);
    EXPECT_LT(reddest(beyond), 60);
}

// With only earlier turns, Clear all sits at the feed's top, within half a point. Adding a fresh
// card pushes it down by more than 40 points.
TEST_F(FeedScene, EarlierSitsAtTheTopWithoutNewTurns) {
    m.agents = {make_agent("a1"), make_agent("a2")};
    m.inbox.earlier = {"a1"};
    draw();
    const Node* area = find("agent-feed");
    const Node* clear = find("Clear all");
    ASSERT_NE(area, nullptr);
    ASSERT_NE(clear, nullptr);
    EXPECT_FALSE(has("Nothing waiting on you"));
    EXPECT_NEAR(clear->rect.Min.y, area->rect.Min.y, 0.5f);
    const float alone = clear->rect.Min.y;

    m.inbox.fresh = {"a2"};
    draw();
    clear = find("Clear all");
    ASSERT_NE(clear, nullptr);
    EXPECT_GT(clear->rect.Min.y, alone + 40);  // below the new card and its 6-point gap
}

// A session that is not live and began three hours before kNow shows the Recent pill with age
// "3h".
TEST_F(FeedScene, RecentPillWithAgeOnACardThatIsNotLive) {
    model::Agent a = make_agent("a1");
    a.live = false;
    a.state_since = kNow - 3 * 3'600'000.0;
    m.agents = {a};
    m.inbox.earlier = {"a1"};
    draw();
    EXPECT_TRUE(has("Recent, 3h"));
    EXPECT_TRUE(has("Open conversation with @a1"));
    EXPECT_EQ(ui::chat::recent_tooltip(a), "A app session that isn't running now");
}

TEST_F(FeedScene, EdgeColourByTurnAndRecipient) {
    struct Row {
        const char* name;
        std::optional<std::string> recipient;
        bool fresh;
        int low, high;  // red of the edge over the panel
    };
    // Amber (250) over the panel's #1C1C1C through the one-point stroke's
    // smoothing: about 106 at 60 % and 75 at 30 %; white at 10 % gives about 55.
    const Row rows[] = {
        {"new turn of the reply recipient", "a1", true, 95, 125},
        {"new turn", std::nullopt, true, 62, 90},
        {"earlier turn", std::nullopt, false, 35, 62},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m.agents = {make_agent("a1")};
        m.inbox = {};
        (row.fresh ? m.inbox.fresh : m.inbox.earlier) = {"a1"};
        inputs.drafts.recipient = row.recipient;
        draw();
        const Node* card = find("Open conversation with @a1");
        ASSERT_NE(card, nullptr);
        const float mid = card->rect.GetCenter().y;
        // A strip 3 points wide and 8 tall, centred on the card's left edge at mid-height.
        const ImRect edge(card->rect.Min.x - 1, mid - 4, card->rect.Min.x + 2, mid + 4);
        const int red = reddest(edge);
        EXPECT_GE(red, row.low);
        EXPECT_LE(red, row.high);
    }
}

TEST_F(FeedScene, MoreAboveTwoHundredEightyCharacters) {
    // 280 characters stay inside the limit and 281 cross it, matching has_more.
    for (std::size_t length : {280u, 281u}) {
        SCOPED_TRACE(length);
        model::Agent a = make_agent("a1");
        a.last_message = std::string(length, 'w');
        m.agents = {a};
        m.inbox.fresh = {"a1"};
        draw();
        EXPECT_EQ(has("More"), length == 281);
    }
}

// An answerable permission question goes in the reply box without a "Show full request" link.
TEST_F(FeedScene, QuestionBoxOrAmberFrame) {
    m.agents = {answerable_agent("a1")};
    m.inbox.fresh = {"a1"};
    draw();
    const bool box_has_question = has("Run the tests?");
    EXPECT_TRUE(box_has_question);
    EXPECT_FALSE(has("Show full request"));

    // A NeedsInput agent built field by field, with a question_detail, shows the link and an amber
    // frame. 4 points left of the question text, red must exceed blue by more than 10.
    model::Agent plain = make_agent("a1", AgentState::NeedsInput);
    plain.question = "Which branch?";
    plain.question_detail = "The full request text";
    m.agents = {plain};
    draw();
    const Node* question = find("Which branch?");
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(has("Show full request"));
    // The frame's amber fill, left of the question text.
    const std::uint8_t* p = pixel(question->rect.Min.x - 4, question->rect.GetCenter().y);
    EXPECT_GT(p[0], p[2] + 10) << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
}

// FINISHED lists only launches that ended and have cards: l2 has no cards and l3 is still open.
// The whole section is absent from the Inbox view.
TEST_F(FeedScene, FinishedOnlyOnAgentsAndOnlyWithCards) {
    m.agents = {make_agent("a1", AgentState::Working)};
    m.launches = {launch("l1", kNow - 60'000, 1), launch("l2", kNow, 0), launch("l3", std::nullopt, 1)};
    m.panel = View::Agents;
    draw();
    EXPECT_TRUE(has("FINISHED"));
    EXPECT_TRUE(has("Task l1"));
    EXPECT_FALSE(has("Task l2"));
    EXPECT_FALSE(has("Task l3"));
    EXPECT_TRUE(has("@a1, Working"));

    m.panel = View::Inbox;
    draw();
    EXPECT_FALSE(has("FINISHED"));
    EXPECT_FALSE(has("Task l1"));
}

// ---- clicks ----

struct FeedClicks : ::testing::Test {
    ui_test::Headless gui{{380, 900}};
    model::Model m;
    model::Inputs inputs;
    model::UiState state;
    std::vector<app::Action> actions;
    assets::Assets images;

    void SetUp() override {
        m.panel = View::Inbox;
        model::Agent a = make_agent("a1");
        a.title = "Fix the parser";
        // A 300-character message is over the 280 limit, so a1's card shows More. a1 is fresh and
        // a2 earlier.
        a.last_message = std::string(300, 'm');
        m.agents = {a, make_agent("a2")};
        m.inbox.fresh = {"a1"};
        m.inbox.earlier = {"a2"};
    }
    void draw() {
        ui::ScreenContext ctx{m, inputs, state, actions, images, ui::Environment{"/home/u", kNow, false}};
        ui::inbox::agent_feed(ctx, 1000);
    }
    void frame(const ui_test::Input& in = {}) {
        gui.frame([&] { draw(); }, in);
    }
    // Runs gui.settle and one more frame, then drops the actions those frames queued, so a test
    // sees only what its own input causes.
    void settle() {
        gui.settle([&] { draw(); });
        frame();
        actions.clear();
    }
    const a11y::Node* node(std::string_view label) {
        for (const auto& n : gui.accessibility().nodes())
            if (n.label == label) return &n;
        return nullptr;
    }
    // Presses at `from`, moves to `to` and releases there; the actions of the
    // release frame and the ones before it since the press.
    void press_release(ImVec2 from, ImVec2 to) {
        frame({from, false});
        actions.clear();
        frame({from, true});
        frame({to, true});
        frame({to, false});
    }
    void click(ImVec2 at) { press_release(at, at); }
    template <typename Kind>
    std::size_t count() const {
        return static_cast<std::size_t>(
            std::count_if(actions.begin(), actions.end(),
                          [](const app::Action& a) { return std::holds_alternative<Kind>(a.v); }));
    }
};

// Each control inside a1's card gives its own action and never OpenAgent. expanded_cards is
// cleared per row, so More always starts collapsed and its click expands a1.
TEST_F(FeedClicks, ControlsInsideTheCardDoNotOpenTheChat) {
    struct Row {
        const char* label;
        std::size_t compose, focus, dismiss;
        bool expands;
    };
    const Row rows[] = {
        {"Reply", 1, 0, 0, false},
        {"Open", 0, 1, 0, false},
        {"Dismiss", 0, 0, 1, false},
        {"More", 0, 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        state.expanded_cards.clear();
        settle();
        const a11y::Node* n = node(row.label);
        ASSERT_NE(n, nullptr);
        click(n->rect.GetCenter());
        EXPECT_EQ(count<app::Action::OpenAgent>(), 0u);
        EXPECT_EQ(count<app::Action::Compose>(), row.compose);
        EXPECT_EQ(count<app::Action::FocusAgent>(), row.focus);
        EXPECT_EQ(count<app::Action::DismissTurns>(), row.dismiss);
        EXPECT_EQ(state.expanded_cards.contains("a1"), row.expands);
    }
    // Dismiss names the card's own turn.
    settle();
    click(node("Dismiss")->rect.GetCenter());
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(std::get<app::Action::DismissTurns>(actions[0].v).turn_keys,
              std::vector<std::string>{model::turn_key(m.agents[0])});
}

TEST_F(FeedClicks, PlainTextAndEmptySpaceOpenTheChatButADragDoesNot) {
    settle();
    const a11y::Node* card = node("Open conversation with @a1");
    const a11y::Node* title = node("Fix the parser");
    ASSERT_NE(card, nullptr);
    ASSERT_NE(title, nullptr);
    struct Row {
        const char* name;
        ImVec2 from, to;
        std::size_t opens;
    };
    // The drag presses just inside the title's left edge and releases just inside its right edge.
    // The empty-space point is 6 points in from the card's right edge and 5 down from its top.
    const ImVec2 text = title->rect.GetCenter();
    const Row rows[] = {
        {"plain text", text, text, 1},
        {"empty space", ImVec2(card->rect.Max.x - 6, card->rect.Min.y + 5),
         ImVec2(card->rect.Max.x - 6, card->rect.Min.y + 5), 1},
        {"a drag over the text", ImVec2(title->rect.Min.x + 1, text.y), ImVec2(title->rect.Max.x - 1, text.y),
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        settle();
        press_release(row.from, row.to);
        ASSERT_EQ(count<app::Action::OpenAgent>(), row.opens);
        if (row.opens) {
            EXPECT_EQ(actions.size(), 1u);
            EXPECT_EQ(std::get<app::Action::OpenAgent>(actions[0].v).agent_id, "a1");
        }
    }
}

// Only a2's key results: "gone" has no agent, and the fresh a1 is not in the earlier list that
// Clear all acts on here.
TEST_F(FeedClicks, ClearAllSkipsAnAgentThatHasGone) {
    m.inbox.earlier = {"a2", "gone"};
    settle();
    const a11y::Node* clear = node("Clear all");
    ASSERT_NE(clear, nullptr);
    click(clear->rect.GetCenter());
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(std::get<app::Action::DismissTurns>(actions[0].v).turn_keys,
              std::vector<std::string>{model::turn_key(m.agents[1])});
}

// Tabs emit SetView with their view, and Close emits SetView with nullopt. On the Agents view, a
// row click opens that agent; Waiting's chip word "Your turn" is part of the row label.
TEST_F(FeedClicks, TabsCloseAndRows) {
    settle();
    struct Row {
        const char* label;
        std::optional<View> view;
    };
    const Row rows[] = {{"AGENTS, 2", View::Agents}, {"WAITING, 2", View::Inbox}, {"Close", std::nullopt}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        settle();
        const a11y::Node* n = node(row.label);
        ASSERT_NE(n, nullptr);
        click(n->rect.GetCenter());
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(std::get<app::Action::SetView>(actions[0].v).view, row.view);
    }
    m.panel = View::Agents;
    settle();
    const a11y::Node* row = node("@a2, Your turn");
    ASSERT_NE(row, nullptr);
    click(row->rect.GetCenter());
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(std::get<app::Action::OpenAgent>(actions[0].v).agent_id, "a2");
}

TEST_F(FeedClicks, RightClickOnARowOffersToMessageTheAgent) {
    m.panel = View::Agents;
    settle();
    const a11y::Node* row = node("@a2, Your turn");
    ASSERT_NE(row, nullptr);
    const ImVec2 at = row->rect.GetCenter();
    // The middle frame presses the Input's third field at the row. It must open one popup and
    // queue no action.
    frame({at});
    frame({at, false, true});
    frame({at});
    ImGuiContext& g = *gui.context();
    ASSERT_EQ(g.OpenPopupStack.Size, 1);
    EXPECT_TRUE(actions.empty());
    ImGuiWindow* menu = g.OpenPopupStack[0].Window;
    ASSERT_NE(menu, nullptr);
    // The first entry, "Message @a2", in the menu's first row.
    const ImVec2 entry(menu->Pos.x + 20, menu->Pos.y + g.Style.WindowPadding.y + 4);
    click(entry);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(std::get<app::Action::Compose>(actions[0].v).agent_id, "a2");
}

TEST_F(FeedClicks, HoveringTheRecentPillShowsItsTooltip) {
    m.agents[0].live = false;
    settle();
    const a11y::Node* status = node("New, Recent, 5m");
    ASSERT_NE(status, nullptr);
    auto tooltip_shown = [&] {
        // The name ImGui gives its first tooltip window. The context is made current first, so the
        // lookup searches the headless context.
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        return tip != nullptr && tip->Active;
    };
    ImGui::SetCurrentContext(gui.context());
    // 7 points below the status's top near its right end is over the pill. Near the bottom, the
    // pointer is over the age and no tooltip shows.
    frame({ImVec2(status->rect.Max.x - 4, status->rect.Min.y + 7)});
    EXPECT_TRUE(tooltip_shown());
    frame({ImVec2(status->rect.Max.x - 4, status->rect.Max.y - 2)});  // over the age, not the pill
    EXPECT_FALSE(tooltip_shown());
}

// Bad input draws without a crash: an agent with every optional field
// absent, a 1 MB last message on one line, a lone "#" as the question and a
// title of ill-formed UTF-8 with an unclosed fence.
TEST_F(FeedClicks, BadInputDraws) {
    // bare has an empty handle, so its labels read "@". Its row reads "Running", the word
    // state_chip_word gives for Unknown.
    model::Agent bare;
    bare.id = "x";
    model::Agent huge = make_agent("h", AgentState::NeedsInput);
    // 1 << 20 is 1,048,576 bytes on one line.
    huge.last_message = std::string(1 << 20, 'z');
    huge.question = "#";
    huge.title = std::string("\xC3\x28\xFF", 3) + "```unclosed";
    m.agents = {bare, huge};
    m.inbox.fresh = {"x", "h"};
    m.inbox.earlier.clear();
    settle();
    EXPECT_NE(node("Open conversation with @"), nullptr);
    EXPECT_NE(node("Open conversation with @h"), nullptr);
    m.panel = View::Agents;
    settle();
    EXPECT_NE(node("@, Running"), nullptr);
}

// The name column leaves room for the chip the row shows: a session that is
// not live shows "Recent", wider than the word of its idle state, and the
// chip still ends at the row's right margin.
TEST_F(FeedClicks, RowChipStaysInsideTheRow) {
    // The row label keeps the state word "Idle" whether or not the session is live, while the chip
    // shows "Idle" or "Recent".
    m.panel = View::Agents;
    const std::string title = "a title long enough to be cut well before the end of the row it is shown in";
    for (bool live : {true, false}) {
        SCOPED_TRACE(live);
        m.agents[1].state = AgentState::Idle;
        m.agents[1].live = live;
        m.agents[1].title = title;
        settle();
        const a11y::Node* row = node("@a2, Idle");  // the state word, live or not
        const a11y::Node* text = node(title);
        const a11y::Node* chip = node(live ? "Idle" : "Recent");
        ASSERT_NE(row, nullptr);
        ASSERT_NE(text, nullptr);
        ASSERT_NE(chip, nullptr);
        // The title must end at least 10 points before the chip, and the chip within 10 points of
        // the row's right edge, with half a point of tolerance.
        EXPECT_LE(text->rect.Max.x, chip->rect.Min.x - 10);
        EXPECT_LE(chip->rect.Max.x, row->rect.Max.x - 10 + 0.5f);
    }
}

}  // namespace
