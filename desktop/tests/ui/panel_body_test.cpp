// The panel body: the engine line, the app-access banner, the view dispatch,
// the dictation offer and toast, the reply box, the Vesmark view's scroll
// area and the Ask view's signature. Scenes are drawn 380 points wide through
// the offscreen render harness and checked on the accessibility tree and a
// few pixels; the hosted screens are test painters that add one label each.
#include "ui/panel/panel_body.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/json/reader.h"
#include "fixture/harness.h"
#include "support.h"
#include "ui/a11y_nodes.h"
#include "ui/components/text.h"
#include "ui/inbox/status_label.h"

namespace {

using model::View;

using Node = ui_test::A11yNode;

// Returns the first node whose label matches exactly, in flattened tree order, so with duplicate
// labels the earliest drawn one wins; returns nullptr when none matches.
const Node* find(const std::vector<Node>& nodes, std::string_view label) {
    for (const Node& n : nodes)
        if (n.label == label) return &n;
    return nullptr;
}

bool has_prefix(const std::vector<Node>& nodes, std::string_view prefix) {
    return std::any_of(nodes.begin(), nodes.end(),
                       [&](const Node& n) { return n.label.starts_with(prefix); });
}

// A hosted screen as a test painter: one label naming it.
void mark(std::string text) {
    // Each hosted screen draws one 12-point label, so its accessibility node shows which screen
    // the body dispatched to.
    components::label(std::move(text), 12.0f, theme::Face::Regular, theme::white(255));
}

// These callbacks stand in for the real screens. Tests compare the marker labels in order and
// never look at real content.
ui::PanelScreens test_screens() {
    ui::PanelScreens s;
    s.agent_feed = [](ui::ScreenContext&, float) { mark("[feed]"); };
    // The agent id is part of the label, so a row can tell which agent the chat was dispatched
    // for.
    s.chat = [](ui::ScreenContext&, const model::Agent& agent, float) { mark("[chat " + agent.id + "]"); };
    s.launch_preview = [](ui::ScreenContext&) { mark("[preview]"); };
    s.new_session_form = [](ui::ScreenContext&, float) { mark("[form]"); };
    s.dictation_offer = [](ui::ScreenContext&) { mark("[offer]"); };
    s.dictation_composer = [](ui::ScreenContext&, const model::Agent& agent) {
        mark("[composer " + agent.id + "]");
    };
    // The title is part of the label; the Vesmark test looks for "[header Vesmark]".
    s.form_header = [](ui::ScreenContext&, std::string_view title) {
        mark("[header " + std::string(title) + "]");
    };
    s.account_card = [](ui::ScreenContext&, bool) {
        mark("[account]");
        // The 600-point dummy makes this screen taller than either Vesmark scroll height checked
        // below (200 or 440).
        ImGui::Dummy(ImVec2(10, 600));
    };
    return s;
}

// Builds a minimal agent. The handle copies the id, and a host app is set only when `host` is
// given, which is what changes the reply note's wording.
model::Agent agent(std::string id, bool can_reply, std::optional<std::string> host = std::nullopt) {
    model::Agent a;
    a.id = std::move(id);
    a.handle = a.id;
    a.kind = "claude";
    a.can_reply = can_reply;
    if (host) {
        a.host = model::HostApp{};
        a.host->app = *host;
    }
    return a;
}

struct Px {
    int r, g, b;
};

// The brightest pixel (by red) inside rect.
Px brightest(const assets::Image& img, const ImRect& rect) {
    Px best{0, 0, 0};
    for (int y = static_cast<int>(rect.Min.y); y < static_cast<int>(rect.Max.y); ++y) {
        for (int x = static_cast<int>(rect.Min.x); x < static_cast<int>(rect.Max.x); ++x) {
            // Coordinates outside the picture are skipped, so a rect may hang over the edge.
            if (x < 0 || y < 0 || x >= img.width || y >= img.height) continue;
            const std::uint8_t* p = img.pixel(x, y);
            // Green and blue are taken from the same pixel as the winning red, so the colour tests
            // judge one real pixel.
            if (p[0] > best.r) best = {p[0], p[1], p[2]};
        }
    }
    return best;
}

// Amber means strong red, medium green and little blue. Grey means red above 100 with green and
// blue each within 8 of it.
bool amber(Px p) { return p.r > 200 && p.g > 140 && p.g < 200 && p.b < 110; }
bool grey(Px p) { return p.r > 100 && std::abs(p.r - p.g) < 8 && std::abs(p.r - p.b) < 8; }

class PanelScene : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a display the scene tests skip rather than fail.
        if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
        auto h = fixture::Harness::start(1);
        ASSERT_TRUE(h.ok()) << h.error().full_text();
        harness = std::move(*h);
        // With a Ready engine the body draws no engine line, so the other scenes start directly
        // with the view.
        m.engine.state = model::EngineHealth::State::Ready;
    }
    // Draws the body over the model and keeps the tree and the picture.
    void draw(float height_limit = 500) {
        fixture::RenderRequest req;
        req.size = ImVec2(380, 700);
        // Actions are cleared here and again at the start of each callback run, so they hold only
        // the latest run's actions.
        actions.clear();
        auto out = harness->render(req, [&](fixture::FrameContext& fc) {
            actions.clear();
            ui::ScreenContext ctx{m,       inputs,    ui_state,
                                  actions, fc.assets, ui::Environment{"/home/u", 1.7e12, false}};
            ui::panel_body(ctx, 380, height_limit, screens);
            // Drawn after the body in the same frame, this label measures one 12-point line for
            // the toast test. body() filters it out.
            reference_12 =
                components::label("reference", 12.0f, theme::Face::Regular, theme::white(255)).rect;
        });
        ASSERT_TRUE(out.ok()) << out.error().full_text();
        image = std::move(out->image);
        // Each draw replaces the previous tree, so nodes never mix scenes.
        nodes.clear();
        auto tree = pv::json::parse(out->accessibility);
        ASSERT_TRUE(tree.ok());
        // Flattening keeps draw order, so tests can index drawn[0], drawn[1] as the body's first
        // and second elements.
        ui_test::flatten_a11y(*tree, nodes);
    }
    // The nodes the body drew: the window and the reference label left out.
    std::vector<Node> body() const {
        std::vector<Node> out;
        for (const Node& n : nodes)
            if (n.role != "window" && n.label != "reference") out.push_back(n);
        return out;
    }

    std::unique_ptr<fixture::Harness> harness;
    model::Model m;
    model::Inputs inputs;
    model::UiState ui_state;
    std::vector<app::Action> actions;
    ui::PanelScreens screens = test_screens();
    assets::Image image;
    std::vector<Node> nodes;
    ImRect reference_12;
};

// The engine line is text plus a 12-point icon at the top margin (y = 12), with the feed below it.
// Rows mark which states use amber and which use grey.
TEST_F(PanelScene, EngineLine) {
    using State = model::EngineHealth::State;
    struct Row {
        const char* name;
        model::EngineHealth engine;
        const char* text;  // nullptr: no text
        bool amber;
    };
    const Row rows[] = {
        {"starting", {State::Starting, ""}, "Starting…", false},
        {"restarting", {State::Restarting, ""}, "Pyrvane's engine stopped. Restarting…", true},
        {"failed", model::EngineHealth::failed("The engine is missing."), "The engine is missing.", true},
        {"failed without a message", model::EngineHealth::failed(""), nullptr, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m.engine = row.engine;
        draw();
        const auto drawn = body();
        ASSERT_FALSE(drawn.empty());
        if (row.text) {
            EXPECT_EQ(drawn[0].label, row.text);
            EXPECT_EQ(drawn[0].role, "label");
            EXPECT_EQ(drawn[0].rect.Min.y, 12);
            EXPECT_EQ(drawn[1].label, "[feed]");
        } else {
            EXPECT_EQ(drawn[0].label, "[feed]");  // the icon alone
        }
        // The 12-point icon cell right of the 16-point margin.
        Px icon = brightest(image, ImRect(16, 12, 28, 28));
        EXPECT_TRUE(row.amber ? amber(icon) : grey(icon)) << icon.r << "," << icon.g << "," << icon.b;
        // Text colour is only checked where there is text and the state is amber. The starting row
        // has a grey icon and its text colour is not checked.
        if (row.text && row.amber) {
            Px text = brightest(image, drawn[0].rect);
            EXPECT_TRUE(amber(text)) << text.r << "," << text.g << "," << text.b;
        }
    }

    m.engine.state = State::Ready;
    draw();
    const auto drawn = body();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn[0].label, "[feed]");
    EXPECT_EQ(drawn[0].rect.Min.y, 0);  // the body begins with the view
}

// The banner shows the last control message or falls back to kDefault, then the Continue button,
// then the view. The button is disabled while a control request is sending.
TEST_F(PanelScene, AppAccessBanner) {
    const std::string kDefault = "App access is paused. Background commands may still run.";
    struct Row {
        const char* name;
        std::optional<std::string> message;
        bool sending;
    };
    const Row rows[] = {
        {"default text", std::nullopt, false},
        {"the last command's message", "Paused by the task.", false},
        {"a control request on its way", std::nullopt, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m.control_held = true;
        m.control_message = row.message;
        m.control_sending = row.sending;
        draw();
        const auto drawn = body();
        ASSERT_GE(drawn.size(), 3u);
        EXPECT_EQ(drawn[0].label, row.message.value_or(kDefault));
        EXPECT_EQ(drawn[1].role, "button");
        EXPECT_EQ(drawn[1].label, "Continue app access");
        EXPECT_EQ(drawn[1].enabled, !row.sending);
        EXPECT_EQ(drawn[2].label, "[feed]");
        // A custom message replaces the default text entirely; it is not shown next to it.
        if (row.message) {
            EXPECT_EQ(find(drawn, kDefault), nullptr);
        }
    }
    // With control no longer held, neither the banner nor its button is drawn.
    m.control_held = false;
    draw();
    EXPECT_FALSE(has_prefix(body(), "Continue"));
}

// Each row starts from a fresh Model with a Ready engine and compares the body's labels, in order,
// with the expected list.
TEST_F(PanelScene, ViewDispatchAndReplyBox) {
    struct Row {
        const char* name;
        std::function<void(model::Model&)> set;
        std::vector<std::string> labels;  // the body's labels, in order
    };
    const std::string kTerminal = "Your reply is copied, and Pyrvane opens its terminal";
    const Row rows[] = {
        {"no panel shows the inbox's feed", [](model::Model&) {}, {"[feed]"}},
        {"agents view, chat open, agent can reply",
         [](model::Model& m) {
             m.panel = View::Agents;
             m.agents = {agent("a", true)};
             m.chat = model::Chat{};
             m.chat->agent_id = "a";
         },
         {"[chat a]", "[composer a]"}},
        {"no panel, chat of an agent that cannot reply",
         [](model::Model& m) {
             // An agent that cannot reply gets the copy-and-open note between its chat and the
             // composer. An agent that can reply gets the composer directly.
             m.agents = {agent("b", false)};
             m.chat = model::Chat{};
             m.chat->agent_id = "b";
         },
         {"[chat b]", "Your reply is copied, and Pyrvane opens its terminal", "[composer b]"}},
        {"the host's app ends the note",
         [](model::Model& m) {
             m.panel = View::Inbox;
             // When the agent has a host app, its name replaces "its terminal" in the note.
             m.agents = {agent("c", false, "Terminal Deluxe")};
             m.chat = model::Chat{};
             m.chat->agent_id = "c";
         },
         {"[chat c]", "Your reply is copied, and Pyrvane opens Terminal Deluxe", "[composer c]"}},
        {"duplicate ids: the first counts",
         [](model::Model& m) {
             m.panel = View::Inbox;
             // Both agents have id "d". The note names "First", so the lookup stops at the first
             // match even though the second could reply.
             m.agents = {agent("d", false, "First"), agent("d", true)};
             m.chat = model::Chat{};
             m.chat->agent_id = "d";
         },
         {"[chat d]", "Your reply is copied, and Pyrvane opens First", "[composer d]"}},
        {"a chat naming a gone agent shows the feed and no reply box",
         [](model::Model& m) {
             m.panel = View::Inbox;
             m.agents = {agent("e", false)};
             m.chat = model::Chat{};
             // The chat names an id that is not among the agents. The body falls back to the feed
             // and draws no composer; the stray "ghost" id in the inbox's fresh list does not
             // change that.
             m.chat->agent_id = "gone";
             m.inbox.fresh = {"ghost", "e"};
         },
         {"[feed]"}},
        {"a launch preview wins over the chat",
         [](model::Model& m) {
             m.agents = {agent("f", false)};
             m.chat = model::Chat{};
             m.chat->agent_id = "f";
             // A launch preview replaces the chat, and also its composer.
             m.launch_preview = model::LaunchPreview{"claude", "go", "/p", {}};
         },
         {"[preview]"}},
        {"the new-session view hosts the form and no reply box",
         [](model::Model& m) {
             m.panel = View::NewSession;
             m.agents = {agent("g", false)};
             m.chat = model::Chat{};
             m.chat->agent_id = "g";
         },
         {"[form]"}},
        {"views whose screens have not landed draw nothing",
         [](model::Model& m) { m.panel = View::ShowMe; },
         {}},
        {"the offer comes before the toast",
         [](model::Model& m) {
             m.dictation_offer = model::DictationOffer{"Dictation needs a download.", false, {}};
             m.toast = model::Toast{1, "Copied."};
         },
         {"[feed]", "[offer]", "Copied."}},
        {"Point & Ask's offer is not the panel's",
         [](model::Model& m) {
             // An offer whose second field is true is not drawn by the panel, and no toast follows
             // it.
             m.dictation_offer = model::DictationOffer{"x", true, {}};
         },
         {"[feed]"}},
        {"an empty snapshot", [](model::Model& m) { m.agents.clear(); }, {"[feed]"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The model is reset here because the rows set only the fields they need.
        m = model::Model{};
        m.engine.state = model::EngineHealth::State::Ready;
        row.set(m);
        draw();
        std::vector<std::string> labels;
        for (const Node& n : body()) labels.push_back(n.label);
        EXPECT_EQ(labels, row.labels);
    }
}

// The toast's text starts at x = 24 (12 + 12) and is as tall as the 12-point reference line.
TEST_F(PanelScene, OfferSitsAboveTheToastInTwelvePointText) {
    m.dictation_offer = model::DictationOffer{"Dictation needs a download.", false, {}};
    m.toast = model::Toast{3, "Pyrvane couldn't reach the engine."};
    draw();
    const Node* offer = find(nodes, "[offer]");
    const Node* toast = find(nodes, "Pyrvane couldn't reach the engine.");
    ASSERT_TRUE(offer && toast);
    EXPECT_LE(offer->rect.Max.y, toast->rect.Min.y);
    // Offer frame: 6 below; toast box: 8 above its text.
    EXPECT_EQ(toast->rect.Min.y - offer->rect.Max.y, 6 + 8);
    EXPECT_EQ(toast->rect.GetHeight(), reference_12.GetHeight());
    EXPECT_EQ(toast->rect.Min.x, 12 + 12);
    // The box spans the panel: its fill shows 2 points inside its right edge.
    Px fill = brightest(image, ImRect(380 - 14, toast->rect.Min.y, 380 - 13, toast->rect.Min.y + 1));
    Px outside = brightest(image, ImRect(380 - 10, toast->rect.Min.y, 380 - 9, toast->rect.Min.y + 1));
    EXPECT_GT(fill.r, outside.r);
}

TEST_F(PanelScene, BusySnapshotDrawsOnce) {
    // Ids repeat every 4000, so indices 1 and 4001 are both "a1". Odd indices cannot reply, and
    // index 4001 is then switched to can-reply.
    for (int i = 0; i < 5000; ++i) m.agents.push_back(agent("a" + std::to_string(i % 4000), i % 2 == 0));
    m.agents[4001].can_reply = true;
    m.chat = model::Chat{};
    m.chat->agent_id = "a1";
    draw();
    EXPECT_NE(find(nodes, "[chat a1]"), nullptr);
    // The first "a1" (the second agent) cannot reply; the later one could.
    EXPECT_NE(find(nodes, "Your reply is copied, and Pyrvane opens its terminal"), nullptr);
}

TEST_F(PanelScene, VesmarkScrollAreaNeverBelow200) {
    // The height is never below 200: a limit of 100 gives 200, while a limit of 500 gives 440, 60
    // under the limit.
    EXPECT_EQ(ui::vesmark_scroll_height(100), 200);
    EXPECT_EQ(ui::vesmark_scroll_height(500), 440);
    m.panel = View::Vesmark;
    // A 100-point limit forces the scroll area to its 200-point floor. It is exposed as the
    // "vesmark-panel" group, with the header, account card and mark inside.
    draw(100);
    const Node* header = find(nodes, "[header Vesmark]");
    const Node* area = find(nodes, "vesmark-panel");
    ASSERT_TRUE(header && area);
    EXPECT_EQ(area->role, "group");
    EXPECT_EQ(area->rect.GetHeight(), 200);
    EXPECT_NE(find(nodes, "[account]"), nullptr);
    EXPECT_NE(find(nodes, "Vesmark"), nullptr);  // the mark
}

// The banner's button on a headless context: a click appends the action,
// nothing while a request is on its way.
TEST(PanelBody, ContinueAppendsTaskControl) {
    for (bool sending : {false, true}) {
        SCOPED_TRACE(sending);
        ui_test::Headless gui({380, 400});
        model::Model m;
        m.engine.state = model::EngineHealth::State::Ready;
        m.control_held = true;
        m.control_sending = sending;
        model::Inputs inputs;
        model::UiState state;
        std::vector<app::Action> actions;
        assets::Assets images;
        ImRect button;
        auto draw = [&] {
            ui::ScreenContext ctx{m, inputs, state, actions, images, {}};
            ui::panel_body(ctx, 380, 400, ui::PanelScreens{});
            for (const auto& n : gui.accessibility().nodes())
                if (n.label == "Continue app access") button = n.rect;
        };
        // Settling first lays out the body, so the button's rect is known before the pointer moves
        // there.
        gui.settle(draw);
        const ImVec2 at = button.GetCenter();
        // Hover, press, then release at the button's centre. Actions are cleared after the press
        // frame, so only the release frame's action is checked.
        gui.frame(draw, {at, false});
        gui.frame(draw, {at, true});
        actions.clear();
        gui.frame(draw, {at, false});
        if (sending) {
            EXPECT_TRUE(actions.empty());
        } else {
            ASSERT_EQ(actions.size(), 1u);
            auto* control = std::get_if<app::Action::TaskControl>(&actions[0].v);
            ASSERT_NE(control, nullptr);
            // The click yields one TaskControl with action "continue" and an empty launch id.
            EXPECT_EQ(control->action, "continue");
            EXPECT_EQ(control->launch_id, "");
        }
    }
}

// ask_thread receives the whole conversation's signature and whether it changed since the last
// frame. The signature is kept in UiState between frames.
TEST(AskView, SignatureFollowsTheConversation) {
    ui_test::Headless gui({380, 400});
    model::Model m;
    model::Inputs inputs;
    model::UiState state;
    std::vector<app::Action> actions;
    assets::Assets images;
    ui::PanelScreens screens;
    std::vector<ui::AskThreadArgs> seen;
    int empty_states = 0;
    screens.ask_thread = [&](ui::ScreenContext&, const ui::AskThreadArgs& args) { seen.push_back(args); };
    screens.ask_empty_state = [&](ui::ScreenContext&) { ++empty_states; };
    auto frame = [&] {
        gui.frame([&] {
            ui::ScreenContext ctx{m, inputs, state, actions, images, {}};
            ui::assistant_view(ctx, 300, screens);
        });
    };

    // With no turns, only the empty state is drawn and ask_thread is never called.
    frame();
    EXPECT_EQ(empty_states, 1);
    EXPECT_TRUE(seen.empty());

    model::AssistantTurn first;
    first.id = 1;
    first.answer = "Done.";
    // Only the first turn has a task link, so every step expects task_turn 1.
    first.task = model::TaskLink{};
    model::AssistantTurn second;
    second.id = 2;
    second.answer = "Hel";
    m.assistant.turns = {first, second};
    struct Step {
        const char* name;
        std::function<void()> change;
        bool changed;
    };
    // These steps show what changes the signature: the first frame with turns, a growing answer, a
    // newly watched chat, a message in it, and a new turn id even with the same answer. Frames
    // with nothing new report unchanged.
    const Step steps[] = {
        {"the first frame with turns", [] {}, true},
        {"an unchanged conversation", [] {}, false},
        {"still unchanged", [] {}, false},
        {"the answer grows", [&] { m.assistant.turns.back().answer += "lo"; }, true},
        {"it stops growing", [] {}, false},
        {"a chat starts being watched", [&] { m.assistant.watched = model::Chat{}; }, true},
        {"the watched chat gets a message", [&] { m.assistant.watched->messages.emplace_back(); }, true},
        {"a new turn with the same answer",
         [&] {
             model::AssistantTurn third = m.assistant.turns.back();
             third.id = 3;
             m.assistant.turns.push_back(third);
         },
         true},
        {"settled", [] {}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        seen.clear();
        frame();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].changed, step.changed);
        EXPECT_EQ(seen[0].task_turn, std::optional<std::uint64_t>(1));
        EXPECT_EQ(seen[0].signature, *ui::ask_signature(m.assistant));
        // Each frame stores the signature it passed to ask_thread, and the next frame compares
        // against it.
        EXPECT_EQ(state.ask_signature, seen[0].signature);
    }
    // Once the turns are cleared, the stored signature is emptied as well.
    m.assistant.turns.clear();
    frame();
    EXPECT_FALSE(state.ask_signature);
}

// Times are in milliseconds: 5 * 60e3 shows "5m", 3 * 3600e3 shows "3h", 30e3 shows "now" and 2 *
// 86400e3 shows "2d". With no state_since the text after ", " is empty.
TEST(StatusLabel, Texts) {
    const double now = 1.7e12;
    struct Row {
        bool fresh;
        model::AgentState state;
        std::optional<bool> live;
        std::optional<double> since;
        const char* text;
    };
    // A fresh agent is labelled "New". A stale Waiting or NeedsInput agent that is not live shows
    // "Recent". Working, Idle and Unknown show their own words whether or not the agent is fresh.
    const Row rows[] = {
        {true, model::AgentState::Waiting, std::nullopt, now - 5 * 60e3, "New, Your turn, 5m"},
        {false, model::AgentState::Waiting, false, now - 3 * 3600e3, "Recent, 3h"},
        {false, model::AgentState::NeedsInput, false, now, "Recent, now"},
        {true, model::AgentState::NeedsInput, true, now - 30e3, "New, Needs you, now"},
        {false, model::AgentState::Working, true, std::nullopt, "Working, "},
        {false, model::AgentState::Idle, std::nullopt, now - 2 * 86400e3, "Idle, 2d"},
        {false, model::AgentState::Unknown, std::nullopt, std::nullopt, "Running, "},
    };
    for (const Row& row : rows) {
        model::Agent a;
        a.id = "a";
        a.state = row.state;
        a.live = row.live;
        a.state_since = row.since;
        a11y::Node node = ui::inbox::status_label(row.fresh, a, now, false);
        EXPECT_EQ(node.label, row.text);
        EXPECT_EQ(node.role, a11y::Role::Label);
        // The status node is a disabled label.
        EXPECT_FALSE(node.enabled);
    }
}

}  // namespace
